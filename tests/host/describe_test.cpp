// What the host keeps of a plug-in's description: descriptors, clips and parameters in
// definition order, the tables each parameter type gets, and the host's refusals.
#include <cctype>
#include <cfloat>
#include <climits>

#include "scripted_fixture.h"

namespace host_test {
namespace {

// The tests install a handler for a describe action on the script, call start(), and then compare
// what the host stored or answered with what the handler asked for. The handlers run inside
// start(), so they have to be installed before it, and locals they capture by reference have to
// outlive it. Statuses seen during an action go into a map and are checked once start() has
// returned. Two parameterized suites repeat the pattern, one over the property tables of the
// parameter types and one over host settings that switch choice properties on and off.
constexpr const char* kFilter = kOfxImageEffectContextFilter;

class DescribeTest : public ScriptedPluginTest {};

TEST_F(DescribeTest, KeepsClipsAndParametersInDefinitionOrder) {
  script.on(kOfxImageEffectActionDescribeInContext, [this](const ActionCall& call) {
    defineClip(call, "Source");
    defineClip(call, "Output");
    defineParam(call, kOfxParamTypeChoice, "layering");
    defineParam(call, kOfxParamTypeInteger, "spin");
    defineParam(call, kOfxParamTypeDouble2D, "center");
    return kOfxStatOK;
  });
  start();
  // Clips and parameters are kept in separate lists, both indexed from zero. The five definitions
  // above give two clips and three parameters, so "center" is params[2], not entry 4.
  auto clips = plugin->clipDescriptors(kFilter);
  // A fatal assertion, because the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].name, "Source");
  EXPECT_EQ(clips[1].name, "Output");
  // The name is held twice, as the descriptor's own field and as a property a plug-in can read.
  // Both have to agree.
  EXPECT_EQ(clips[1].properties.getString(kOfxPropName), "Output");
  auto params = plugin->paramDescriptors(kFilter);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].name, "layering");
  EXPECT_EQ(params[2].type, kOfxParamTypeDouble2D);
  // Two different type properties: this one names the kind of parameter, while kOfxPropType holds
  // the same generic value whatever the kind.
  EXPECT_EQ(params[2].properties.getString(kOfxParamPropType), kOfxParamTypeDouble2D);
  EXPECT_EQ(params[2].properties.getString(kOfxPropType), kOfxTypeParameter);
}

TEST_F(DescribeTest, DescribeInContextGetsTheContextAndStartsFromTheDescription) {
  std::string contextSeen;
  script.on(kOfxActionDescribe, [this](const ActionCall& call) {
    OfxPropertySetHandle set = nullptr;
    suites->effect->getPropertySet(call.effect(), &set);
    // The label is set on the plain description and not again in the context handler, so finding
    // "Spiral" on the context descriptor shows that it starts with these values.
    suites->property->propSetString(set, kOfxPropLabel, 0, "Spiral");
    return kOfxStatOK;
  });
  script.on(kOfxImageEffectActionDescribeInContext, [&](const ActionCall& call) {
    char* context = nullptr;
    suites->property->propGetString(call.inArgs, kOfxImageEffectPropContext, 0, &context);
    // The text is copied while the action runs. If the property could not be read, context is
    // still null, and a std::string must not be built from a null pointer.
    contextSeen = context != nullptr ? context : "";
    return kOfxStatOK;
  });
  start();
  EXPECT_EQ(contextSeen, kFilter);
  // Same starting values but distinct handles: a plug-in can change one descriptor without
  // addressing the other.
  EXPECT_NE(plugin->contextDescriptorHandle(kFilter), plugin->effectDescriptorHandle());
  EXPECT_EQ(plugin->contextDescriptor(kFilter).getString(kOfxPropLabel), "Spiral");
  EXPECT_EQ(plugin->effectDescriptor().getString(kOfxPluginPropFilePath), scriptedPluginPath());
  EXPECT_TRUE(plugin->describedIn(kFilter));
  // start() described the filter context and not this one. Asking for clips of an undescribed
  // context throws instead of returning an empty list, which would look like a plug-in without
  // clips.
  EXPECT_FALSE(plugin->describedIn(kOfxImageEffectContextGeneral));
  EXPECT_THROW(plugin->clipDescriptors(kOfxImageEffectContextGeneral), std::logic_error);
}

TEST_F(DescribeTest, DefinitionsAreCheckedLikeAStrictHostChecksThem) {
  // Reading an absent key with operator[] inserts 0, which equals kOfxStatOK. The entries that
  // expect an error are therefore the ones that show the handler really ran.
  std::map<std::string, OfxStatus> seen;
  script.on(kOfxImageEffectActionDescribeInContext, [&](const ActionCall& call) {
    const OfxImageEffectSuiteV1& e = *suites->effect;
    const OfxParameterSuiteV1& p = *suites->param;
    OfxParamSetHandle paramSet = nullptr;
    e.getParamSet(call.effect(), &paramSet);
    OfxPropertySetHandle props = nullptr;
    seen["first clip"] = e.clipDefine(call.effect(), "Source", &props);
    seen["same clip again"] = e.clipDefine(call.effect(), "Source", &props);
    seen["first param"] = p.paramDefine(paramSet, kOfxParamTypeDouble, "radius", &props);
    // The type differs from the first definition on purpose: the name alone makes it a duplicate.
    seen["same param again"] = p.paramDefine(paramSet, kOfxParamTypeInteger, "radius", &props);
    seen["unknown type"] = p.paramDefine(paramSet, "OfxParamTypeQuaternion", "q", &props);
    OfxImageClipHandle clip = nullptr;
    // "Source" is defined at this point, so the expected bad handle comes from passing a
    // descriptor where an instance is needed, not from an unknown name.
    seen["clip handle on a descriptor"] = e.clipGetHandle(call.effect(), "Source", &clip, &props);
    // The clip variable merely lends its storage for the out pointer. The status is what counts,
    // and the pointer is not read afterwards.
    seen["unknown param handle"] =
        p.paramGetHandle(paramSet, "nope", reinterpret_cast<OfxParamHandle*>(&clip), &props);
    return kOfxStatOK;
  });
  start();
  EXPECT_EQ(seen["first clip"], kOfxStatOK);
  EXPECT_EQ(seen["same clip again"], kOfxStatErrExists);
  EXPECT_EQ(seen["first param"], kOfxStatOK);
  EXPECT_EQ(seen["same param again"], kOfxStatErrExists);
  EXPECT_EQ(seen["unknown type"], kOfxStatErrUnknown);
  EXPECT_EQ(seen["clip handle on a descriptor"], kOfxStatErrBadHandle);
  EXPECT_EQ(seen["unknown param handle"], kOfxStatErrUnknown);
  // Of three paramDefine calls one succeeded, so the duplicate and the unknown type left no entry
  // behind.
  EXPECT_EQ(plugin->paramDescriptors(kFilter).size(), 1u);
}

TEST_F(DescribeTest, RefusedDefinitionsAnswerTheirStatusAndDefineNothing) {
  HostSettings settings;
  // Refusals are keyed by name and carry the status to answer. The two statuses differ, so a host
  // that answered one fixed error for both would fail.
  settings.refusedClipDefines = {{"Output", kOfxStatErrMemory}};
  settings.refusedParamDefines = {{"spin", kOfxStatErrUnsupported}};
  std::map<std::string, OfxStatus> seen;
  script.on(kOfxImageEffectActionDescribeInContext, [&](const ActionCall& call) {
    OfxPropertySetHandle props = nullptr;
    OfxParamSetHandle paramSet = nullptr;
    suites->effect->getParamSet(call.effect(), &paramSet);
    seen["Source"] = suites->effect->clipDefine(call.effect(), "Source", &props);
    seen["Output"] = suites->effect->clipDefine(call.effect(), "Output", &props);
    seen["spin"] = suites->param->paramDefine(paramSet, kOfxParamTypeInteger, "spin", &props);
    // Defined after the refused "spin" to show that one refusal does not block the definitions
    // that follow.
    seen["ratio"] = suites->param->paramDefine(paramSet, kOfxParamTypeDouble, "ratio", &props);
    // The handler reports success despite the refusals, so describing completes and the lists can
    // be inspected: one clip and one parameter remain.
    return kOfxStatOK;
  });
  start(settings);
  EXPECT_EQ(seen["Source"], kOfxStatOK);
  EXPECT_EQ(seen["Output"], kOfxStatErrMemory);
  EXPECT_EQ(seen["spin"], kOfxStatErrUnsupported);
  EXPECT_EQ(seen["ratio"], kOfxStatOK);
  EXPECT_EQ(plugin->clipDescriptors(kFilter).size(), 1u);
  EXPECT_EQ(plugin->paramDescriptors(kFilter).size(), 1u);
}

// Each parameter type gets its own table: which properties exist and their dimensions.
struct ParamTableCase {
  const char* type;
  const char* property;
  int dimension;  // -1: the type has no such property
};

// googletest finds this through the argument's namespace, so it has to stay beside the struct.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ParamTableCase& c, std::ostream* os) { *os << c.type << " " << c.property; }

// WithParamInterface adds GetParam() to a fixture that already derives from testing::Test.
// TestWithParam would bring in a second Test base.
class ParamTableTest : public ScriptedPluginTest,
                       public ::testing::WithParamInterface<ParamTableCase> {};

// A dimension of 0 is not the same as -1: a new choice has the option property but no options in
// it yet, whereas it has no maximum at all. For value types the dimension follows the component
// count, such as 2 for Double2D and 4 for RGBA.
const ParamTableCase kParamTables[] = {
    {kOfxParamTypeInteger, kOfxParamPropMin, 1},
    {kOfxParamTypeBoolean, kOfxParamPropMin, -1},  // a boolean has no range
    {kOfxParamTypeBoolean, kOfxParamPropDefault, 1},
    {kOfxParamTypeChoice, kOfxParamPropChoiceOption, 0},
    {kOfxParamTypeChoice, kOfxParamPropMax, -1},
    {kOfxParamTypeDouble, kOfxParamPropDoubleType, 1},
    {kOfxParamTypeDouble, kOfxParamPropDimensionLabel, -1},
    {kOfxParamTypeDouble2D, kOfxParamPropDefault, 2},
    {kOfxParamTypeDouble2D, kOfxParamPropDimensionLabel, 2},
    {kOfxParamTypeDouble3D, kOfxParamPropDisplayMax, 3},
    {kOfxParamTypeInteger, kOfxParamPropDoubleType, -1},
    {kOfxParamTypeRGBA, kOfxParamPropDefault, 4},
    {kOfxParamTypeString, kOfxParamPropDefault, 1},
    {kOfxParamTypeString, kOfxParamPropMin, -1},
    {kOfxParamTypeGroup, kOfxParamPropDefault, -1},
    {kOfxParamTypePushButton, kOfxPropLabel, 1},
};

TEST_P(ParamTableTest, HasThePropertiesOfItsType) {
  const ParamTableCase c = GetParam();
  script.on(kOfxImageEffectActionDescribeInContext, [&](const ActionCall& call) {
    defineParam(call, c.type, "p");
    return kOfxStatOK;
  });
  start();
  const PropertySet& p = plugin->paramDescriptors(kFilter).at(0).properties;
  if (c.dimension < 0) {
    EXPECT_FALSE(p.has(c.property));
  } else {
    // Existence is asserted first, so a missing property is reported as missing and not as a wrong
    // dimension.
    ASSERT_TRUE(p.has(c.property));
    EXPECT_EQ(p.dimension(c.property), c.dimension);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ParamTableTest, ::testing::ValuesIn(kParamTables),
                         [](const auto& info) {
                           // Cuts the 12 characters of "OfxParamType" and the 3 of "Ofx", giving
                           // names such as Integer_ParamPropMin. Test names must be unique within
                           // the suite, so a type and property pair may appear in the table once.
                           std::string name = std::string(info.param.type).substr(12) + "_" +
                                              std::string(info.param.property).substr(3);
                           for (char& ch : name) {
                             // googletest accepts letters, digits and underscores in these names.
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST_F(DescribeTest, ParameterDefaultsFollowTheValueType) {
  script.on(kOfxImageEffectActionDescribeInContext, [this](const ActionCall& call) {
    defineParam(call, kOfxParamTypeInteger, "count");
    defineParam(call, kOfxParamTypeDouble2D, "point");
    return kOfxStatOK;
  });
  start();
  auto params = plugin->paramDescriptors(kFilter);
  const PropertySet& count = params[0].properties;
  EXPECT_EQ(count.getInt(kOfxParamPropDefault), 0);
  // With no range set by the plug-in, the limits are the widest the value type can hold.
  EXPECT_EQ(count.getInt(kOfxParamPropMin), INT_MIN);
  EXPECT_EQ(count.getInt(kOfxParamPropDisplayMax), INT_MAX);
  EXPECT_EQ(count.getString(kOfxParamPropScriptName), "count");
  const PropertySet& point = params[1].properties;
  EXPECT_EQ(point.getDoubles(kOfxParamPropDefault), (std::vector<double>{0.0, 0.0}));
  // Index 1 is the second component, so the limit is filled in for both. The lowest double is
  // -DBL_MAX; DBL_MIN would be the smallest positive normal value.
  EXPECT_EQ(point.getDouble(kOfxParamPropMin, 1), -DBL_MAX);
  EXPECT_EQ(point.getStrings(kOfxParamPropDimensionLabel), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(point.getString(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesCanonical);
  EXPECT_THROW(point.getInt(kOfxParamPropDefault), std::out_of_range);  // doubles, not ints
}

// The two choice properties only some hosts have, each switched by its own setting.
struct ChoiceHostCase {
  bool labelOption;
  bool choiceEnum;
};

void PrintTo(const ChoiceHostCase& c, std::ostream* os) {
  *os << "label option " << c.labelOption << ", enum " << c.choiceEnum;
}

class ChoiceHostTest : public ScriptedPluginTest,
                       public ::testing::WithParamInterface<ChoiceHostCase> {};

TEST_P(ChoiceHostTest, OffersTheChoiceExtensionsItIsSetUpWith) {
  HostSettings settings;
  settings.choiceLabelOption = GetParam().labelOption;
  settings.choiceEnum = GetParam().choiceEnum;
  std::map<std::string, OfxStatus> probe;
  script.on(kOfxImageEffectActionDescribeInContext, [&](const ActionCall& call) {
    OfxPropertySetHandle choice = defineParam(call, kOfxParamTypeChoice, "layering");
    int n = 0;
    // The dimension query serves as an existence probe: the status is kept and n is ignored, since
    // an existing property may well have dimension 0.
    probe["label"] = suites->property->propGetDimension(choice, kOfxParamPropChoiceLabelOption, &n);
    probe["enum"] = suites->property->propGetDimension(choice, kOfxParamPropChoiceEnum, &n);
    return kOfxStatOK;
  });
  start(settings);
  EXPECT_EQ(probe["label"], GetParam().labelOption ? kOfxStatOK : kOfxStatErrUnknown);
  EXPECT_EQ(probe["enum"], GetParam().choiceEnum ? kOfxStatOK : kOfxStatErrUnknown);
}

// All four combinations are listed, because a host that drove both properties from one setting
// would pass the two equal cases and fail the mixed ones.
INSTANTIATE_TEST_SUITE_P(Hosts, ChoiceHostTest,
                         ::testing::Values(ChoiceHostCase{true, true}, ChoiceHostCase{true, false},
                                           ChoiceHostCase{false, true},
                                           ChoiceHostCase{false, false}),
                         [](const auto& info) {
                           // The first part is made a std::string because two string literals
                           // cannot be added. {true, false} becomes "LabelsNoEnums".
                           return std::string(info.param.labelOption ? "Labels" : "NoLabels") +
                                  (info.param.choiceEnum ? "Enums" : "NoEnums");
                         });

}  // namespace
}  // namespace host_test
