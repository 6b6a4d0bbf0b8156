/*
 * Translates between the enumerators used by effects and the strings used by the host, and gives
 * the sizes that pixel layouts are computed from. Each table's order must match its enumeration,
 * because lookups in both directions treat the position as the enumerator's value. Unknown input
 * does not throw: it falls back to entry 0, or to a user edit for change reasons.
 */
#include "ofxsEnums.h"

#include <cstddef>

#include "ofxImageEffect.h"

namespace OFX {
namespace {

// Each table is indexed by the enumerator's value.
const char* const kContextNames[] = {
    "",
    kOfxImageEffectContextGenerator,
    kOfxImageEffectContextFilter,
    kOfxImageEffectContextTransition,
    kOfxImageEffectContextPaint,
    kOfxImageEffectContextGeneral,
    kOfxImageEffectContextRetimer,
};

const char* const kBitDepthNames[] = {
    kOfxBitDepthNone, kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf, kOfxBitDepthFloat,
};

const char* const kComponentNames[] = {
    kOfxImageComponentNone,
    kOfxImageComponentRGBA,
    kOfxImageComponentRGB,
    kOfxImageComponentAlpha,
};

const char* const kFieldNames[] = {
    kOfxImageFieldNone,
    kOfxImageFieldBoth,
    kOfxImageFieldLower,
    kOfxImageFieldUpper,
};

// Has no "None" entry: position 0 is a real reason, so this table is searched by its own loop and
// not by indexOf.
const char* const kChangeReasonNames[] = {
    kOfxChangeUserEdited,
    kOfxChangePluginEdited,
    kOfxChangeTime,
};

template <std::size_t N>
const char* nameAt(const char* const (&names)[N], int value) {
  // The sign is tested before the cast, as a negative int would turn into a huge index. Anything
  // out of range gets the first name.
  return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : names[0];
}

// Index of s in the table, or 0 (the "None" value) when it is not there.
template <std::size_t N>
int indexOf(const char* const (&names)[N], const std::string& s) {
  // Starts at 1 because a match at 0 and no match give the same result.
  for (std::size_t i = 1; i < N; ++i) {
    if (s == names[i]) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

const char* mapContextEnumToString(ContextEnum context) { return nameAt(kContextNames, context); }
ContextEnum mapStringToContextEnum(const std::string& s) {
  return static_cast<ContextEnum>(indexOf(kContextNames, s));
}

const char* mapBitDepthEnumToString(BitDepthEnum depth) { return nameAt(kBitDepthNames, depth); }
BitDepthEnum mapStringToBitDepthEnum(const std::string& s) {
  return static_cast<BitDepthEnum>(indexOf(kBitDepthNames, s));
}

const char* mapPixelComponentEnumToString(PixelComponentEnum components) {
  return nameAt(kComponentNames, components);
}
PixelComponentEnum mapStringToPixelComponentEnum(const std::string& s) {
  return static_cast<PixelComponentEnum>(indexOf(kComponentNames, s));
}

FieldEnum mapStringToFieldEnum(const std::string& s) {
  return static_cast<FieldEnum>(indexOf(kFieldNames, s));
}

InstanceChangeReason mapStringToInstanceChangeReason(const std::string& s) {
  // The bound must follow the length of kChangeReasonNames.
  for (int i = 0; i < 3; ++i) {
    if (s == kChangeReasonNames[i]) return static_cast<InstanceChangeReason>(i);
  }
  return eChangeUserEdit;
}

// Multiplied by bytesPerComponent to get the size of a pixel: RGBA in float is 4 * 4 = 16 bytes. A
// "None" on either side makes it 0, which pixelByteOffset refuses.
int componentCount(PixelComponentEnum components) {
  switch (components) {
    case ePixelComponentRGBA:
      return 4;
    case ePixelComponentRGB:
      return 3;
    case ePixelComponentAlpha:
      return 1;
    case ePixelComponentNone:
      break;
  }
  return 0;
}

int bytesPerComponent(BitDepthEnum depth) {
  switch (depth) {
    case eBitDepthUByte:
      return 1;
    case eBitDepthUShort:
    case eBitDepthHalf:
      return 2;
    case eBitDepthFloat:
      return 4;
    case eBitDepthNone:
      break;
  }
  return 0;
}

}  // namespace OFX
