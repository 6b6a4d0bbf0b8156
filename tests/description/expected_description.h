// What the bundle must tell a host about itself, written down once as data: the effect
// descriptor's properties, the clips and the eleven parameters, in the order they are declared.
// The tests compare what the host holds after the describe actions with these tables.
#ifndef RECURVA_TESTS_DESCRIPTION_EXPECTED_DESCRIPTION_H
#define RECURVA_TESTS_DESCRIPTION_EXPECTED_DESCRIPTION_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace recurva_test {

inline constexpr char kPluginGrouping[] = "velmoro";
inline constexpr char kPluginLabel[] = "Recurva";

// Boolean (int) properties that describe writes on the effect descriptor, with their value, in
// the order it writes them.
struct ExpectedIntProperty {
  const char* name;
  int value;
};

inline const std::vector<ExpectedIntProperty>& describedIntProperties() {
  static const std::vector<ExpectedIntProperty> table = {
      {"OfxImageEffectPluginPropSingleInstance", 0},
      {"OfxImageEffectPluginPropHostFrameThreading", 0},
      {"OfxImageEffectPropSupportsMultiResolution", 1},
      {"OfxImageEffectPropSupportsTiles", 1},
      {"OfxImageEffectPropTemporalClipAccess", 0},
      {"OfxImageEffectPluginPropFieldRenderTwiceAlways", 0},
      {"OfxImageEffectPropSupportsMultipleClipPARs", 0},
  };
  return table;
}

// Properties of the effect descriptor that describe never writes.
inline const std::vector<const char*>& propertiesDescribeLeavesAlone() {
  static const std::vector<const char*> table = {
      "OfxImageEffectPluginRenderThreadSafety",
      "OfxImageEffectPropMultipleClipDepths",
      "OfxPropPluginDescription",
      "OfxImageEffectPluginPropOverlayInteractV1",
      "OfxImageEffectInstancePropSequentialRender",
      "OfxPropVersion",
      "OfxPropVersionLabel",
      "OfxImageEffectPropClipPreferencesSlaveParam",
  };
  return table;
}

inline const std::vector<std::string>& expectedContexts() {
  static const std::vector<std::string> contexts = {"OfxImageEffectContextFilter"};
  return contexts;
}

inline const std::vector<std::string>& expectedPixelDepths() {
  static const std::vector<std::string> depths = {"OfxBitDepthByte", "OfxBitDepthShort",
                                                  "OfxBitDepthFloat"};
  return depths;
}

// The clips, in definition order, and what describe-in-context writes on each.
struct ExpectedClip {
  const char* name;
  bool writesTemporalAccessAndIsMask;  // "Source" only
};

inline const std::vector<ExpectedClip>& expectedClips() {
  static const std::vector<ExpectedClip> clips = {{"Source", true}, {"Output", false}};
  return clips;
}

inline const std::vector<std::string>& expectedClipComponents() {
  static const std::vector<std::string> components = {"OfxImageComponentRGBA",
                                                      "OfxImageComponentAlpha"};
  return components;
}

// One parameter as the host must hold it. Empty optionals are properties the effect does
// not write, which must keep the OpenFX default.
struct ExpectedParam {
  const char* name;
  const char* type;
  const char* label;
  const char* hint;
  std::optional<double> defaultValue;  // read as int for choice and integer parameters
  std::optional<double> displayMin;
  std::optional<double> displayMax;
  const char* doubleType;  // null for parameters without one
};

inline constexpr char kLayeringHint[] =
    "Where we puts the scaled version, on the back or on the front";
inline constexpr char kDepthHint[] =
    "If the image seems to be clipped, try to change this, will impact performance if the "
    "difference between Max Depth and Min Depth is large";

inline const std::vector<ExpectedParam>& expectedParams() {
  static const std::vector<ExpectedParam> params = {
      {"layering", "OfxParamTypeChoice", "Layering", kLayeringHint, 0, {}, {}, nullptr},
      {"spin", "OfxParamTypeInteger", "Spin",
       "How many spin we need, 0: no spin, +: counter-clockwise, -: clockwise", 1, -10, 10,
       nullptr},
      {"radius", "OfxParamTypeDouble", "Radius", "To control how big the image", 500.0, 0.0, 1000.0,
       "OfxParamDoubleTypeX"},
      {"ratio", "OfxParamTypeDouble", "Ratio",
       "How much the next generation is scaled, for example, 0.5 means the next generation is "
       "half from current",
       0.5, 0.0, 1.0, "OfxParamDoubleTypeScale"},
      {"center",
       "OfxParamTypeDouble2D",
       "Center",
       "The location where the vanishing point is",
       {},
       {},
       {},
       "OfxParamDoubleTypeXYAbsolute"},
      {"position",
       "OfxParamTypeDouble2D",
       "Position",
       "Where we need to put the vanishing point",
       {},
       {},
       {},
       "OfxParamDoubleTypeXYAbsolute"},
      {"zoom", "OfxParamTypeDouble", "Zoom",
       "To zoom in / out the effects, 1 value represents zoom in to the next generation", 0.0,
       -10.0, 10.0, "OfxParamDoubleTypeScale"},
      {"rotation", "OfxParamTypeDouble", "Rotation",
       "To rotate the effect, 1 value represents 1 full rotation", 0.0, -1.0, 1.0,
       "OfxParamDoubleTypeAngle"},
      {"evolution", "OfxParamTypeDouble", "Evolution",
       "Like zooming but with the respect with the rotation, so it will perfectly loop, 1 value "
       "represents zooming and rotating to the next generation",
       0.0, -10.0, 10.0, "OfxParamDoubleTypeScale"},
      {"minDepth", "OfxParamTypeInteger", "Min Depth", kDepthHint, -2, -10, 10, nullptr},
      {"maxDepth", "OfxParamTypeInteger", "Max Depth", kDepthHint, 2, -10, 10, nullptr},
  };
  return params;
}

inline void PrintTo(const ExpectedParam& p, std::ostream* os) { *os << p.name; }

// The options of "layering", by index: text, label, enumeration name.
struct ExpectedOption {
  const char* text;
  const char* label;
  const char* enumName;
};

inline const std::vector<ExpectedOption>& expectedLayeringOptions() {
  static const std::vector<ExpectedOption> options = {
      {"On Front", "The scaled version is on the front", "onFront"},
      {"On Back", "The scaled version is on the back", "onBack"},
  };
  return options;
}

// The "layering" hint on a host that cannot hold option labels: the labels go into the hint.
inline std::string layeringHintWithoutLabelOption() {
  return std::string(kLayeringHint) + "\n\n" + "On Front: The scaled version is on the front" +
         "\n" + "On Back: The scaled version is on the back";
}

}  // namespace recurva_test

#endif
