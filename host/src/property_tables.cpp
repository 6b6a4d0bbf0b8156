// Every property of every object kind, with its type, dimension and default, as the OpenFX
// image-effect standard lists them. Property sets are built from these rows and nothing else,
// which is what makes the host strict: a name missing here does not exist.
#include "property_tables.h"

#include <initializer_list>
#include <map>

#include "ofxImageEffect.h"

namespace recurva::host {
namespace {

using V = ValueKind;
using D = DefaultRule;
using C = Condition;
using Values = std::vector<std::string>;

// Holds the host's property schema as constant tables and picks the one that fits an object, a
// parameter type or an action. A row gives a name, a value kind and a dimension, and where needed
// the allowed strings, a default and a condition. The larger parameter tables are joined from
// shared pieces while the file's constants are initialised, so a piece has to stand above the
// tables that use it. paramTable and the two action functions look a table up by string, and
// paramTypeInfo states the value kind and dimension of a parameter type, which the ParamValue rows
// leave open.
const Values kContexts = {"OfxImageEffectContextGenerator",  "OfxImageEffectContextFilter",
                          "OfxImageEffectContextTransition", "OfxImageEffectContextPaint",
                          "OfxImageEffectContextGeneral",    "OfxImageEffectContextRetimer"};
// Enum rows hold the address of a list like this, not a copy, so the lists live at file scope and
// last as long as the tables. A string added here is listed at once for the host, effect
// descriptor, clip instance, image and clip preference rows that point to it.
const Values kDepths = {"OfxBitDepthNone", "OfxBitDepthByte", "OfxBitDepthShort", "OfxBitDepthHalf",
                        "OfxBitDepthFloat"};
const Values kComponents = {"OfxImageComponentNone", "OfxImageComponentRGBA",
                            "OfxImageComponentRGB", "OfxImageComponentAlpha"};
const Values kPremultiplication = {"OfxImageOpaque", "OfxImageAlphaPremultiplied",
                                   "OfxImageAlphaUnPremultiplied"};
// The three field lists are not interchangeable. This one serves an image's field and the field to
// render; kFieldOrder has no OfxFieldBoth, since an order names which single field comes first,
// and kFieldExtraction adds the single and doubled forms.
const Values kImageFields = {"OfxFieldNone", "OfxFieldBoth", "OfxFieldLower", "OfxFieldUpper"};
// Both clip tables take their default, OfxFieldDoubled, from this list, so it has to stay an entry
// here or the default would fall outside the allowed values.
const Values kFieldExtraction = {"OfxFieldBoth", "OfxFieldSingle", "OfxFieldDoubled"};
const Values kFieldOrder = {"OfxFieldNone", "OfxFieldLower", "OfxFieldUpper"};
// The effect descriptor's default, OfxImageEffectRenderInstanceSafe, must remain one of these
// strings.
const Values kThreadSafety = {"OfxImageEffectRenderUnsafe", "OfxImageEffectRenderInstanceSafe",
                              "OfxImageEffectRenderFullySafe"};
const Values kCacheInvalidation = {"OfxParamInvalidateValueChange",
                                   "OfxParamInvalidateValueChangeToEnd", "OfxParamInvalidateAll"};
// Reached through kDoubleRows only, so the RGB and RGBA types have no double type property
// although their values are doubles.
const Values kDoubleTypes = {"OfxParamDoubleTypePlain",        "OfxParamDoubleTypeAngle",
                             "OfxParamDoubleTypeScale",        "OfxParamDoubleTypeTime",
                             "OfxParamDoubleTypeAbsoluteTime", "OfxParamDoubleTypeX",
                             "OfxParamDoubleTypeXAbsolute",    "OfxParamDoubleTypeY",
                             "OfxParamDoubleTypeYAbsolute",    "OfxParamDoubleTypeXY",
                             "OfxParamDoubleTypeXYAbsolute"};
const Values kCoordinateSystems = {"OfxParamCoordinatesCanonical", "OfxParamCoordinatesNormalised"};
const Values kChangeReasons = {"OfxChangeUserEdited", "OfxChangePluginEdited", "OfxChangeTime"};
// For a property that spells its truth value as a string: in kRenderIn the spatial awareness row
// is an Enum with the default "false", while the draft row above it is a Bool with the default
// "0".
const Values kFalseTrue = {"false", "true"};

// ---- Host, written by the host --------------------------------------------------------------
const PropertyTable kHost = {
    {"OfxImageEffectHostPropIsBackground", V::Bool, 1},
    {"OfxImageEffectInstancePropSequentialRender", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropMultipleClipDepths", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropRenderQualityDraft", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropSupportedComponents", V::Enum, kVariable, &kComponents},
    {"OfxImageEffectPropSupportedContexts", V::Enum, kVariable, &kContexts},
    // Standard host properties that plug-ins built on the SDK's support library refuse to
    // load without.
    {"OfxImageEffectPropSetableFielding", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropSetableFrameRate", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropSupportedPixelDepths", V::Enum, kVariable, &kDepths},
    {"OfxImageEffectPropSupportsMultiResolution", V::Bool, 1, nullptr, "1"},
    {"OfxImageEffectPropSupportsMultipleClipPARs", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropSupportsOverlays", V::Bool, 1},
    {"OfxImageEffectPropSupportsTiles", V::Bool, 1, nullptr, "1"},
    {"OfxImageEffectPropTemporalClipAccess", V::Bool, 1, nullptr, "0"},
    {"OfxParamHostPropMaxPages", V::Int, 1},
    {"OfxParamHostPropMaxParameters", V::Int, 1},
    {"OfxParamHostPropPageRowColumnCount", V::Int, 2},
    {"OfxParamHostPropSupportsBooleanAnimation", V::Bool, 1},
    {"OfxParamHostPropSupportsChoiceAnimation", V::Bool, 1},
    {"OfxParamHostPropSupportsCustomAnimation", V::Bool, 1},
    {"OfxParamHostPropSupportsCustomInteract", V::Bool, 1},
    {"OfxParamHostPropSupportsStringAnimation", V::Bool, 1},
    {"OfxPropAPIVersion", V::Int, kVariable},
    {"OfxPropLabel", V::String, 1, nullptr, nullptr, D::ObjectName},
    {"OfxPropName", V::String, 1},
    {"OfxPropType", V::String, 1},
    {"OfxPropVersion", V::Int, kVariable, nullptr, "0"},
    {"OfxPropVersionLabel", V::String, 1},
};

// ---- Effect descriptor, written by the plug-in ----------------------------------------------
const PropertyTable kEffectDescriptor = {
    {"OfxImageEffectPluginPropFieldRenderTwiceAlways", V::Bool, 1, nullptr, "1"},
    {"OfxImageEffectPluginPropGrouping", V::String, 1, nullptr, ""},
    {"OfxImageEffectPluginPropHostFrameThreading", V::Bool, 1, nullptr, "1"},
    {"OfxImageEffectPluginPropSingleInstance", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPluginRenderThreadSafety", V::Enum, 1, &kThreadSafety,
     "OfxImageEffectRenderInstanceSafe"},
    {"OfxImageEffectPropClipPreferencesSlaveParam", V::String, kVariable},
    {"OfxImageEffectPropMultipleClipDepths", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropSupportedContexts", V::Enum, kVariable, &kContexts},
    {"OfxImageEffectPropSupportedPixelDepths", V::Enum, kVariable, &kDepths},
    {"OfxImageEffectPropSupportsMultiResolution", V::Bool, 1, nullptr, "1"},
    {"OfxImageEffectPropSupportsMultipleClipPARs", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropSupportsTiles", V::Bool, 1, nullptr, "1"},
    {"OfxImageEffectPropTemporalClipAccess", V::Bool, 1, nullptr, "0"},
    {"OfxPluginPropFilePath", V::String, 1},
    {"OfxPropLabel", V::String, 1, nullptr, nullptr, D::ObjectName},
    {"OfxPropLongLabel", V::String, 1, nullptr, nullptr, D::FollowsLabel},
    {"OfxPropPluginDescription", V::String, 1, nullptr, ""},
    {"OfxPropShortLabel", V::String, 1, nullptr, nullptr, D::FollowsLabel},
    {"OfxPropType", V::String, 1},
    {"OfxPropVersion", V::Int, kVariable, nullptr, "0"},
    {"OfxPropVersionLabel", V::String, 1},
};

// ---- Effect instance, written by the host ---------------------------------------------------
const PropertyTable kEffectInstance = {
    {"OfxImageEffectInstancePropEffectDuration", V::Double, 1},
    {"OfxImageEffectInstancePropSequentialRender", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropContext", V::Enum, 1, &kContexts},
    {"OfxImageEffectPropFrameRate", V::Double, 1},
    {"OfxImageEffectPropPixelAspectRatio", V::Double, 1},
    {"OfxImageEffectPropPluginHandle", V::Pointer, 1},
    {"OfxImageEffectPropProjectExtent", V::Double, 2},
    {"OfxImageEffectPropProjectOffset", V::Double, 2},
    {"OfxImageEffectPropProjectSize", V::Double, 2},
    {"OfxImageEffectPropSupportsTiles", V::Bool, 1, nullptr, "1"},
    {"OfxPropInstanceData", V::Pointer, 1},
    {"OfxPropIsInteractive", V::Bool, 1},
    {"OfxPropType", V::String, 1},
};

// ---- Clip descriptor, written by the plug-in ------------------------------------------------
const PropertyTable kClipDescriptor = {
    {"OfxImageClipPropFieldExtraction", V::Enum, 1, &kFieldExtraction, "OfxFieldDoubled"},
    {"OfxImageClipPropIsMask", V::Bool, 1, nullptr, "0"},
    {"OfxImageClipPropOptional", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropSupportedComponents", V::Enum, kVariable, &kComponents},
    {"OfxImageEffectPropSupportsTiles", V::Bool, 1, nullptr, "1"},
    {"OfxImageEffectPropTemporalClipAccess", V::Bool, 1, nullptr, "0"},
    {"OfxPropLabel", V::String, 1, nullptr, nullptr, D::ObjectName},
    {"OfxPropLongLabel", V::String, 1, nullptr, nullptr, D::FollowsLabel},
    {"OfxPropName", V::String, 1},
    {"OfxPropShortLabel", V::String, 1, nullptr, nullptr, D::FollowsLabel},
    {"OfxPropType", V::String, 1},
};

// ---- Clip instance, written by the host -----------------------------------------------------
const PropertyTable kClipInstance = {
    {"OfxImageClipPropConnected", V::Bool, 1},
    {"OfxImageClipPropContinuousSamples", V::Bool, 1, nullptr, "0"},
    {"OfxImageClipPropFieldExtraction", V::Enum, 1, &kFieldExtraction, "OfxFieldDoubled"},
    {"OfxImageClipPropFieldOrder", V::Enum, 1, &kFieldOrder},
    {"OfxImageClipPropIsMask", V::Bool, 1, nullptr, "0"},
    {"OfxImageClipPropOptional", V::Bool, 1, nullptr, "0"},
    {"OfxImageClipPropUnmappedComponents", V::Enum, 1, &kComponents},
    {"OfxImageClipPropUnmappedPixelDepth", V::Enum, 1, &kDepths},
    {"OfxImageEffectPropComponents", V::Enum, 1, &kComponents},
    {"OfxImageEffectPropFrameRange", V::Double, 2},
    {"OfxImageEffectPropFrameRate", V::Double, 1},
    {"OfxImageEffectPropPixelDepth", V::Enum, 1, &kDepths},
    {"OfxImageEffectPropPreMultiplication", V::Enum, 1, &kPremultiplication},
    {"OfxImageEffectPropSupportedComponents", V::Enum, kVariable, &kComponents},
    {"OfxImageEffectPropSupportsTiles", V::Bool, 1, nullptr, "1"},
    {"OfxImageEffectPropTemporalClipAccess", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropUnmappedFrameRange", V::Double, 2},
    {"OfxImageEffectPropUnmappedFrameRate", V::Double, 1},
    {"OfxImagePropPixelAspectRatio", V::Double, 1},
    {"OfxPropLabel", V::String, 1, nullptr, nullptr, D::ObjectName},
    {"OfxPropLongLabel", V::String, 1, nullptr, nullptr, D::FollowsLabel},
    {"OfxPropName", V::String, 1},
    {"OfxPropShortLabel", V::String, 1, nullptr, nullptr, D::FollowsLabel},
    {"OfxPropType", V::String, 1},
};

// ---- Image, written by the host -------------------------------------------------------------
const PropertyTable kImage = {
    {"OfxImageEffectPropComponents", V::Enum, 1, &kComponents},
    {"OfxImageEffectPropPixelDepth", V::Enum, 1, &kDepths},
    {"OfxImageEffectPropPreMultiplication", V::Enum, 1, &kPremultiplication},
    {"OfxImageEffectPropRenderScale", V::Double, 2},
    {"OfxImagePropBounds", V::Int, 4},
    {"OfxImagePropData", V::Pointer, 1},
    {"OfxImagePropField", V::Enum, 1, &kImageFields},
    {"OfxImagePropPixelAspectRatio", V::Double, 1},
    {"OfxImagePropRegionOfDefinition", V::Int, 4},
    {"OfxImagePropRowBytes", V::Int, 1},
    {"OfxImagePropUniqueIdentifier", V::String, 1},
    {"OfxPropType", V::String, 1},
};

// ---- Parameter set, written by the plug-in --------------------------------------------------
const PropertyTable kParamSet = {
    {"OfxPluginPropParamPageOrder", V::String, kVariable},
    {"OfxPropParamSetNeedsSyncing", V::Bool, 1, nullptr, "0"},
};

// ---- Parameters, written by the plug-in -----------------------------------------------------
// The rows every parameter type shares; the value and range rows follow, with the condition
// under which a table that serves several types carries them.
const PropertyTable kParamCommon = {
    {"OfxParamPropAnimates", V::Bool, 1, nullptr, "1"},
    {"OfxParamPropCacheInvalidation", V::Enum, 1, &kCacheInvalidation,
     "OfxParamInvalidateValueChange"},
    {"OfxParamPropCanUndo", V::Bool, 1, nullptr, "1"},
    {"OfxParamPropDataPtr", V::Pointer, 1},
    {"OfxParamPropEnabled", V::Bool, 1, nullptr, "1"},
    {"OfxParamPropEvaluateOnChange", V::Bool, 1, nullptr, "1"},
    {"OfxParamPropHasHostOverlayHandle", V::Bool, 1},
    {"OfxParamPropHint", V::String, 1, nullptr, ""},
    {"OfxParamPropInteractMinimumSize", V::Double, 2, nullptr, "10,10"},
    {"OfxParamPropInteractPreferedSize", V::Int, 2, nullptr, "10,10"},
    {"OfxParamPropInteractSize", V::Double, 2},
    {"OfxParamPropInteractSizeAspect", V::Double, 1, nullptr, "1.0"},
    {"OfxParamPropIsAnimating", V::Bool, 1},
    {"OfxParamPropIsAutoKeying", V::Bool, 1},
    {"OfxParamPropParent", V::String, 1, nullptr, ""},
    {"OfxParamPropPersistant", V::Bool, 1, nullptr, "1"},
    {"OfxParamPropPluginMayWrite", V::Bool, 1, nullptr, "0"},
    {"OfxParamPropScriptName", V::String, 1, nullptr, nullptr, D::ObjectName},
    {"OfxParamPropSecret", V::Bool, 1, nullptr, "0"},
    {"OfxParamPropType", V::String, 1},
    {"OfxPropLabel", V::String, 1, nullptr, nullptr, D::ObjectName},
    {"OfxPropLongLabel", V::String, 1, nullptr, nullptr, D::FollowsLabel},
    {"OfxPropName", V::String, 1},
    {"OfxPropShortLabel", V::String, 1, nullptr, nullptr, D::FollowsLabel},
    {"OfxPropType", V::String, 1},
    {"kOfxParamPropUseHostOverlayHandle", V::Bool, 1, nullptr, "0"},
};

// The row leaves kind and dimension open, so one definition serves every type that has a value.
// For "OfxParamTypeDouble2D", paramTypeInfo gives Double and 2, so the default property holds two
// doubles; for "OfxParamTypeString" it gives String and 1. The default is a rule, not a text,
// because no single text would suit all these types. The condition is only stored on the row here,
// not tested.
PropertyTable valueRows(Condition condition) {
  return {{"OfxParamPropDefault", V::ParamValue, kParamDimension, nullptr, nullptr, D::TypeZero,
           condition}};
}

// Both maximum rows use the same default rule, and so do both minimum rows, so the display range
// starts out equal to the full range. The four rows share one condition, so a parameter has the
// whole range or none of it.
PropertyTable rangeRows(Condition condition) {
  return {
      {"OfxParamPropDisplayMax", V::ParamValue, kParamDimension, nullptr, nullptr, D::TypeHighest,
       condition},
      {"OfxParamPropDisplayMin", V::ParamValue, kParamDimension, nullptr, nullptr, D::TypeLowest,
       condition},
      {"OfxParamPropMax", V::ParamValue, kParamDimension, nullptr, nullptr, D::TypeHighest,
       condition},
      {"OfxParamPropMin", V::ParamValue, kParamDimension, nullptr, nullptr, D::TypeLowest,
       condition},
  };
}

// These rows go with both the one-dimensional and the 2D and 3D double tables. Digits, increment,
// double type and coordinate system have dimension 1 in each case, so a 3D parameter has one
// increment for all its components, not three.
const PropertyTable kDoubleRows = {
    {"OfxParamPropDefaultCoordinateSystem", V::Enum, 1, &kCoordinateSystems,
     "OfxParamCoordinatesCanonical"},
    {"OfxParamPropDigits", V::Int, 1, nullptr, "2"},
    {"OfxParamPropDoubleType", V::Enum, 1, &kDoubleTypes, "OfxParamDoubleTypePlain"},
    {"OfxParamPropIncrement", V::Double, 1, nullptr, "1"},
};

// The labels are strings whatever the parameter's value kind is, and there is one for each
// dimension: two for "OfxParamTypeInteger2D", four for "OfxParamTypeRGBA". That is why the kind is
// fixed in the row while the dimension is left to the parameter type.
PropertyTable dimensionLabelRows(Condition condition) {
  return {{"OfxParamPropDimensionLabel", V::String, kParamDimension, nullptr, nullptr,
           D::DimensionLabels, condition}};
}

// Copies the parts one after the other, in the order given, and does not look for repeated names,
// so each property should come from one part only. The result shares no rows with its parts. It
// runs while the file's constants are initialised, in order of definition; a part defined further
// down would still be unbuilt when it is copied.
PropertyTable join(std::initializer_list<PropertyTable> parts) {
  PropertyTable rows;
  for (const PropertyTable& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// "OfxParamTypeInteger" and "OfxParamTypeBoolean"; a boolean has no range rows.
const PropertyTable kIntegerParam =
    join({kParamCommon, valueRows(C::Always), rangeRows(C::NotBoolean)});

// "OfxParamTypeChoice"; the label-option and enum rows exist only on hosts that have them.
const PropertyTable kChoiceParam = join({
    kParamCommon,
    valueRows(C::Always),
    {
        {"OfxParamPropChoiceOption", V::String, kVariable},
        {"OfxParamPropChoiceLabelOption", V::String, kVariable, nullptr, nullptr, D::Listed,
         C::HostChoiceLabelOption},
        {"OfxParamPropChoiceEnum", V::String, kVariable, nullptr, nullptr, D::Listed,
         C::HostChoiceEnum},
    },
});

// "OfxParamTypeDouble".
const PropertyTable kDoubleParam =
    join({kParamCommon, valueRows(C::Always), rangeRows(C::Always), kDoubleRows});

// "OfxParamTypeDouble2D" and "OfxParamTypeDouble3D".
const PropertyTable kDoubleNDParam = join({kParamCommon, valueRows(C::Always), rangeRows(C::Always),
                                           kDoubleRows, dimensionLabelRows(C::Always)});

// "OfxParamTypePage": the parameters shown on it, appended one by one.
const PropertyTable kPageParam = join({
    kParamCommon,
    {{"OfxParamPropPageChild", V::String, kVariable}},
});

// "OfxParamTypeGroup": whether it starts open.
const PropertyTable kGroupParam = join({
    kParamCommon,
    {{"OfxParamPropGroupOpen", V::Bool, 1, nullptr, "1"}},
});

// Every other type (RGB, RGBA, 2D and 3D integers, string, custom, push button):
// the shared rows, and a value, a range and dimension labels where the type has them.
const PropertyTable kGenericParam =
    join({kParamCommon, valueRows(C::ValuedParam), rangeRows(C::NumericParam),
          dimensionLabelRows(C::MultiDimensionalParam)});

// ---- Action arguments -----------------------------------------------------------------------
const PropertyRow kTime = {"OfxPropTime", V::Double, 1};
// Two doubles, the horizontal and the vertical scale. The row is stated once and copied into the
// tables of the actions that take a scale, so that they agree on name, kind and dimension.
const PropertyRow kRenderScale = {"OfxImageEffectPropRenderScale", V::Double, 2};
// Uses the list with OfxFieldNone and OfxFieldBoth, as an unfielded render has no single field to
// name.
const PropertyRow kFieldToRender = {"OfxImageEffectPropFieldToRender", V::Enum, 1, &kImageFields};
// Four integers in the order x1, y1, x2, y2, in pixels; the region properties of the actions below
// are four doubles instead.
const PropertyRow kRenderWindow = {"OfxImageEffectPropRenderWindow", V::Int, 4};
// This row and the next appear in the render arguments and in those of the begin and end of a
// sequence, so a plug-in reads the same names in all three actions.
const PropertyRow kSequentialStatus = {"OfxImageEffectPropSequentialRenderStatus", V::Bool, 1};
const PropertyRow kInteractiveStatus = {"OfxImageEffectPropInteractiveRenderStatus", V::Bool, 1};
// Shared by the instance-changed action and by the begin and end actions around it, so the three
// name their reason from one list.
const PropertyRow kChangeReason = {"OfxPropChangeReason", V::Enum, 1, &kChangeReasons};

// The context comes from the same list that the supported-contexts rows of the host and the effect
// descriptor use.
const PropertyTable kDescribeInContextIn = {
    {"OfxImageEffectPropContext", V::Enum, 1, &kContexts},
};
// The six shared rows carry no default text, so their values have to come from the host for each
// render. The last two have one: a host that fills in neither hands over "0" and "false".
const PropertyTable kRenderIn = {
    kTime,
    kFieldToRender,
    kRenderWindow,
    kRenderScale,
    kSequentialStatus,
    kInteractiveStatus,
    {"OfxImageEffectPropRenderQualityDraft", V::Bool, 1, nullptr, "0"},
    {"OfxImageEffectPropNoSpatialAwareness", V::Enum, 1, &kFalseTrue, "false"},
};
// Serves both the begin and the end action. Those enclose a whole run of renders, so the table has
// a frame range and a step where kRenderIn has a single time, and no field or window.
const PropertyTable kSequenceRenderIn = {
    {"OfxImageEffectPropFrameRange", V::Double, 2},
    {"OfxImageEffectPropFrameStep", V::Double, 1},
    {"OfxPropIsInteractive", V::Bool, 1},
    kRenderScale,
    kSequentialStatus,
    kInteractiveStatus,
};
const PropertyTable kIsIdentityIn = {kTime, kFieldToRender, kRenderWindow, kRenderScale};
// The plug-in answers with the clip to pass through and the time to take it from. The time is the
// same row as in the in-arguments, but a value of its own, so the answer may name another frame
// than the one asked about.
const PropertyTable kIsIdentityOut = {
    {"OfxPropName", V::String, 1},
    kTime,
};
const PropertyTable kTimeAndScaleIn = {kTime, kRenderScale};
// Four doubles, x1, y1, x2, y2, in canonical coordinates, so the region need not fall on whole
// pixels.
const PropertyTable kRegionOfDefinitionOut = {
    {"OfxImageEffectPropRegionOfDefinition", V::Double, 4},
};
// Takes one region, the part of the output that is wanted; the answer in kRegionsOfInterestOut is
// given per clip.
const PropertyTable kRegionsOfInterestIn = {
    kTime,
    kRenderScale,
    {"OfxImageEffectPropRegionOfInterest", V::Double, 4},
};
// The name ending in an underscore is a prefix, to which the OpenFX standard adds the clip's name:
// a clip named Source has "OfxImageClipPropRoI_Source". Such a row is therefore needed once for
// each clip, under a name known only when the clips are.
const PropertyTable kRegionsOfInterestOut = {
    {"OfxImageClipPropRoI_", V::Double, 4},
};
const PropertyTable kTimeIn = {kTime};
// Again a prefix for a clip's name. The dimension is variable because a clip may need several
// separate ranges, each a first and last frame: frames 1 to 3 and 7 to 7 make the four values 1,
// 3, 7, 7.
const PropertyTable kFramesNeededOut = {
    {"OfxImageClipPropFrameRange_", V::Double, kVariable},
};
// Two sorts of rows are mixed here. The first three end in an underscore and are repeated for each
// clip, with its name added; the other five describe the effect's output as a whole and exist
// once, under the name as written.
const PropertyTable kClipPreferencesOut = {
    {"OfxImageClipPropComponents_", V::Enum, 1, &kComponents},
    {"OfxImageClipPropDepth_", V::Enum, 1, &kDepths},
    {"OfxImageClipPropPAR_", V::Double, 1},
    {"OfxImageEffectPropFrameRate", V::Double, 1},
    {"OfxImageClipPropFieldOrder", V::Enum, 1, &kFieldOrder},
    {"OfxImageEffectPropPreMultiplication", V::Enum, 1, &kPremultiplication},
    {"OfxImageClipPropContinuousSamples", V::Bool, 1},
    {"OfxImageEffectFrameVarying", V::Bool, 1},
};
// The two doubles are the first and the last frame of the effect.
const PropertyTable kTimeDomainOut = {
    {"OfxImageEffectPropFrameRange", V::Double, 2},
};
// The type has to come with the name, as the name alone does not tell whether a clip or a
// parameter changed.
const PropertyTable kInstanceChangedIn = {
    {"OfxPropType", V::String, 1},
    {"OfxPropName", V::String, 1},
    kChangeReason,
    kTime,
    kRenderScale,
};
// Begin and end enclose a group of changes, so there is a reason but no single name, time or scale
// to report.
const PropertyTable kBeginEndInstanceChangedIn = {kChangeReason};

}  // namespace

// The accessors return references to the file's own constants, so callers may keep them for the
// life of the program and no copy is made. Call them only after static initialisation: the
// language leaves open in which order constants of different source files are built, and a table
// read too early could still be empty.
const PropertyTable& hostTable() { return kHost; }
const PropertyTable& effectDescriptorTable() { return kEffectDescriptor; }
const PropertyTable& effectInstanceTable() { return kEffectInstance; }
const PropertyTable& clipDescriptorTable() { return kClipDescriptor; }
const PropertyTable& clipInstanceTable() { return kClipInstance; }
const PropertyTable& imageTable() { return kImage; }
const PropertyTable& paramSetTable() { return kParamSet; }

// Compares with the standard type strings and returns a reference in every case, so the result
// alone does not show whether the type is known. Types share a table where their rows differ only
// by conditions; a row in the table is therefore not yet a property of the parameter, as its
// condition must hold too.
const PropertyTable& paramTable(const std::string& paramType) {
  // Booleans share the integer table; its range rows carry the condition NotBoolean, which leaves
  // a boolean with a default but no minimum or maximum.
  if (paramType == kOfxParamTypeInteger || paramType == kOfxParamTypeBoolean) {
    return kIntegerParam;
  }
  if (paramType == kOfxParamTypeChoice) return kChoiceParam;
  if (paramType == kOfxParamTypeDouble) return kDoubleParam;
  if (paramType == kOfxParamTypePage) return kPageParam;
  if (paramType == kOfxParamTypeGroup) return kGroupParam;
  if (paramType == kOfxParamTypeDouble2D || paramType == kOfxParamTypeDouble3D) {
    return kDoubleNDParam;
  }
  // Reached by the types named at kGenericParam and by any string that is not a parameter type at
  // all. paramTypeInfo is the place to tell those apart, since its default result is kept for
  // unknown strings.
  return kGenericParam;
}

// Null means that this file has no in-arguments for the action, which is an ordinary answer: "get
// clip preferences" and "get time domain" have out-arguments only. Callers must test for it before
// they build a set.
const PropertyTable* actionInArgsTable(const std::string& action) {
  // Built on the first call, which C++ makes safe when several threads arrive at once, and only
  // read afterwards. The map stores addresses of tables at file scope, so the returned pointer
  // outlives any caller.
  static const std::map<std::string, const PropertyTable*> tables = {
      {kOfxImageEffectActionDescribeInContext, &kDescribeInContextIn},
      {kOfxImageEffectActionRender, &kRenderIn},
      {kOfxImageEffectActionBeginSequenceRender, &kSequenceRenderIn},
      {kOfxImageEffectActionEndSequenceRender, &kSequenceRenderIn},
      {kOfxImageEffectActionIsIdentity, &kIsIdentityIn},
      {kOfxImageEffectActionGetRegionOfDefinition, &kTimeAndScaleIn},
      {kOfxImageEffectActionGetRegionsOfInterest, &kRegionsOfInterestIn},
      {kOfxImageEffectActionGetFramesNeeded, &kTimeIn},
      {kOfxActionInstanceChanged, &kInstanceChangedIn},
      {kOfxActionBeginInstanceChanged, &kBeginEndInstanceChangedIn},
      {kOfxActionEndInstanceChanged, &kBeginEndInstanceChangedIn},
  };
  auto found = tables.find(action);
  return found == tables.end() ? nullptr : found->second;
}

// Works like actionInArgsTable, but the two maps are independent: an action such as "is identity"
// is in both, render only in the other and clip preferences only in this one. A new action with
// arguments in both directions needs an entry in each.
const PropertyTable* actionOutArgsTable(const std::string& action) {
  static const std::map<std::string, const PropertyTable*> tables = {
      {kOfxImageEffectActionIsIdentity, &kIsIdentityOut},
      {kOfxImageEffectActionGetRegionOfDefinition, &kRegionOfDefinitionOut},
      {kOfxImageEffectActionGetRegionsOfInterest, &kRegionsOfInterestOut},
      {kOfxImageEffectActionGetFramesNeeded, &kFramesNeededOut},
      {kOfxImageEffectActionGetClipPreferences, &kClipPreferencesOut},
      {kOfxImageEffectActionGetTimeDomain, &kTimeDomainOut},
  };
  auto found = tables.find(action);
  return found == tables.end() ? nullptr : found->second;
}

// Gives the facts that the parameter rows leave open. A string that matches no row gets a
// default-constructed ParamTypeInfo.
ParamTypeInfo paramTypeInfo(const std::string& paramType) {
  struct Row {
    const char* type;
    ParamTypeInfo info;
  };
  // The second value is false for group, page and push button, which hold no value; their
  // dimension is 0, and the Int beside it has no meaning. The last value is true exactly for the
  // types whose kind is Double. Choice and boolean count as one Int, since a choice's value is an
  // index into its options.
  static const Row rows[] = {
      {kOfxParamTypeInteger, {true, true, V::Int, 1, false}},
      {kOfxParamTypeBoolean, {true, true, V::Int, 1, false}},
      {kOfxParamTypeChoice, {true, true, V::Int, 1, false}},
      {kOfxParamTypeInteger2D, {true, true, V::Int, 2, false}},
      {kOfxParamTypeInteger3D, {true, true, V::Int, 3, false}},
      {kOfxParamTypeDouble, {true, true, V::Double, 1, true}},
      {kOfxParamTypeDouble2D, {true, true, V::Double, 2, true}},
      {kOfxParamTypeDouble3D, {true, true, V::Double, 3, true}},
      {kOfxParamTypeRGB, {true, true, V::Double, 3, true}},
      {kOfxParamTypeRGBA, {true, true, V::Double, 4, true}},
      {kOfxParamTypeString, {true, true, V::String, 1, false}},
      {kOfxParamTypeCustom, {true, true, V::String, 1, false}},
      {kOfxParamTypeGroup, {true, false, V::Int, 0, false}},
      {kOfxParamTypePage, {true, false, V::Int, 0, false}},
      {kOfxParamTypePushButton, {true, false, V::Int, 0, false}},
  };
  // A linear search over a short fixed list; the type strings differ, so the order of the rows
  // does not matter. The comparison is exact and case-sensitive.
  for (const Row& row : rows) {
    if (paramType == row.type) return row.info;
  }
  return {};
}

}  // namespace recurva::host
