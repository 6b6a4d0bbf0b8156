#ifndef OFXS_ENUMS_H
#define OFXS_ENUMS_H
// The enumerations of the plug-in side layer and their OpenFX strings.
// Strings the host sends that the layer does not know map to the "None" value of their enum.

#include <string>

namespace OFX {

enum ContextEnum {
  eContextNone = 0,
  eContextGenerator = 1,
  eContextFilter = 2,
  eContextTransition = 3,
  eContextPaint = 4,
  eContextGeneral = 5,
  eContextRetimer = 6,
};

enum BitDepthEnum {
  eBitDepthNone = 0,
  eBitDepthUByte = 1,
  eBitDepthUShort = 2,
  eBitDepthHalf = 3,
  eBitDepthFloat = 4,
};

enum PixelComponentEnum {
  ePixelComponentNone = 0,
  ePixelComponentRGBA = 1,
  ePixelComponentRGB = 2,
  ePixelComponentAlpha = 3,
};

enum FieldEnum {
  eFieldNone = 0,
  eFieldBoth = 1,
  eFieldLower = 2,
  eFieldUpper = 3,
};

// Why an instance-changed action came.
enum InstanceChangeReason {
  eChangeUserEdit = 0,
  eChangePluginEdit = 1,
  eChangeTime = 2,
};

const char* mapContextEnumToString(ContextEnum context);
ContextEnum mapStringToContextEnum(const std::string& s);

const char* mapBitDepthEnumToString(BitDepthEnum depth);
BitDepthEnum mapStringToBitDepthEnum(const std::string& s);

const char* mapPixelComponentEnumToString(PixelComponentEnum components);
PixelComponentEnum mapStringToPixelComponentEnum(const std::string& s);

FieldEnum mapStringToFieldEnum(const std::string& s);
InstanceChangeReason mapStringToInstanceChangeReason(const std::string& s);

// Samples per pixel (RGBA 4, RGB 3, alpha 1, none 0) and bytes per sample (0 for none).
int componentCount(PixelComponentEnum components);
int bytesPerComponent(BitDepthEnum depth);

}  // namespace OFX

#endif
