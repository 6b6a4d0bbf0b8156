/*
 * Turns a plug-in's property sets into an EffectDescription of plain strings, numbers and flags.
 * describeEffect reads the effect-wide properties first, then the clips and parameters of one
 * context, passing each parameter through describeParam. There shapeOf decides from the type name
 * whether numbers are read, and as ints or doubles. The small readers at the top test that a
 * property exists before fetching it, so an undeclared one becomes a fallback or an empty list.
 */
#include "effect_description.h"

#include "ofxImageEffect.h"
#include "ofxParam.h"
#include "recurva/host/plugin.h"

namespace recurva::cli {

namespace {

using host::PropertySet;

// The fallback stands in for a property that is missing or holds no values; one that holds an
// empty string is returned as it is.
std::string stringOr(const PropertySet& properties, const char* name, std::string fallback = "") {
  if (!properties.has(name) || properties.dimension(name) < 1) return fallback;
  return properties.getString(name);
}

std::vector<std::string> stringsOf(const PropertySet& properties, const char* name) {
  return properties.has(name) ? properties.getStrings(name) : std::vector<std::string>{};
}

// Whole-number types hold their numbers as ints, the others as doubles.
std::vector<double> numbersOf(const PropertySet& properties, const char* name, bool wholeNumbers) {
  // An empty result is how a missing display range reaches the caller, distinct from a range of
  // zeros.
  if (!properties.has(name)) return {};
  if (!wholeNumbers) return properties.getDoubles(name);
  std::vector<double> numbers;
  for (const int value : properties.getInts(name)) numbers.push_back(value);
  return numbers;
}

struct TypeShape {
  int dimension;
  bool wholeNumbers;
};

// Booleans and choices count as one whole number, so their defaults are read with getInts; RGBA
// gives {4, false} and is read with getDoubles.
TypeShape shapeOf(const std::string& type) {
  if (type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice) {
    return {1, true};
  }
  if (type == kOfxParamTypeDouble) return {1, false};
  if (type == kOfxParamTypeInteger2D) return {2, true};
  if (type == kOfxParamTypeDouble2D) return {2, false};
  if (type == kOfxParamTypeInteger3D) return {3, true};
  if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeRGB) return {3, false};
  if (type == kOfxParamTypeRGBA) return {4, false};
  return {0, false};  // string, custom, group, page, push button: no numbers
}

ParamDescription describeParam(const host::ParamDescriptorView& view) {
  const PropertySet& properties = view.properties;
  ParamDescription param;
  param.name = view.name;
  param.type = view.type;
  param.label = stringOr(properties, kOfxPropLabel, view.name);
  param.hint = stringOr(properties, kOfxParamPropHint);
  const TypeShape shape = shapeOf(view.type);
  param.dimension = shape.dimension;
  param.wholeNumbers = shape.wholeNumbers;
  // Parameters without numbers stop here, with default, range and options left empty; a string
  // parameter's default is therefore not carried over.
  if (shape.dimension == 0) return param;
  param.defaultValue = numbersOf(properties, kOfxParamPropDefault, shape.wholeNumbers);
  param.displayMin = numbersOf(properties, kOfxParamPropDisplayMin, shape.wholeNumbers);
  param.displayMax = numbersOf(properties, kOfxParamPropDisplayMax, shape.wholeNumbers);
  if (!shape.wholeNumbers) param.doubleType = stringOr(properties, kOfxParamPropDoubleType);
  // stringOr returns a std::string, so this compares text and not pointers; a missing property
  // counts as not normalised.
  param.normalisedDefault =
      stringOr(properties, kOfxParamPropDefaultCoordinateSystem) == kOfxParamCoordinatesNormalised;
  if (view.type == kOfxParamTypeChoice) {
    const std::vector<std::string> texts = stringsOf(properties, kOfxParamPropChoiceOption);
    const std::vector<std::string> labels = stringsOf(properties, kOfxParamPropChoiceLabelOption);
    const std::vector<std::string> enums = stringsOf(properties, kOfxParamPropChoiceEnum);
    // The option texts set the count, and labels and enums are paired with them by index. With
    // three texts and two labels, the third option gets an empty label; surplus labels or enums
    // are ignored.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      param.options.push_back(
          {texts[i], i < labels.size() ? labels[i] : "", i < enums.size() ? enums[i] : ""});
    }
  }
  return param;
}

}  // namespace

EffectDescription describeEffect(const host::Plugin& plugin, const std::string& context) {
  const PropertySet& effect = plugin.effectDescriptor();
  EffectDescription description;
  description.identifier = plugin.identifier();
  description.versionMajor = plugin.versionMajor();
  description.versionMinor = plugin.versionMinor();
  description.label = stringOr(effect, kOfxPropLabel, description.identifier);
  description.group = stringOr(effect, kOfxImageEffectPluginPropGrouping);
  description.contexts = stringsOf(effect, kOfxImageEffectPropSupportedContexts);
  description.describedContext = context;
  description.depths = stringsOf(effect, kOfxImageEffectPropSupportedPixelDepths);
  // A plug-in that declares no thread safety is taken as instance safe, so only an explicit unsafe
  // value sets this.
  const bool unsafe = stringOr(effect, kOfxImageEffectPluginRenderThreadSafety,
                               kOfxImageEffectRenderInstanceSafe) == kOfxImageEffectRenderUnsafe;
  // The order of the tests matters: getInt runs only once the property is known to exist and hold
  // a value.
  const bool single = effect.has(kOfxImageEffectPluginPropSingleInstance) &&
                      effect.dimension(kOfxImageEffectPluginPropSingleInstance) > 0 &&
                      effect.getInt(kOfxImageEffectPluginPropSingleInstance) != 0;
  description.instancesRenderAtOnce = !unsafe && !single;
  for (const host::ClipDescriptorView& clip : plugin.clipDescriptors(context)) {
    // The values follow the field order of ClipDescription; a clip without the optional property
    // is recorded as required.
    description.clips.push_back({clip.name,
                                 stringsOf(clip.properties, kOfxImageEffectPropSupportedComponents),
                                 clip.properties.has(kOfxImageClipPropOptional) &&
                                     clip.properties.getInt(kOfxImageClipPropOptional) != 0});
  }
  for (const host::ParamDescriptorView& param : plugin.paramDescriptors(context)) {
    description.params.push_back(describeParam(param));
  }
  return description;
}

}  // namespace recurva::cli
