// Strictness of the host's property sets as a plug-in meets it through the property suite:
// every wrong call is answered with the status a strict host gives, and nothing else changes.
#include <algorithm>
#include <cstring>

#include "scripted_fixture.h"

namespace recurva::host {

// Where gtest's printer finds it, beside the type.
void PrintTo(const WriteAttempt& a, std::ostream* os) {
  *os << '"' << a.property << "\": " << statusName(a.status);
}

}  // namespace recurva::host

namespace host_test {
namespace {

// Shorthands for the properties these tests use most. As the cases below show, the first two are
// lists that start empty and grow, the third is a string limited to listed values, and the fourth
// is an int that takes only 0 or 1.
constexpr const char* kContexts = kOfxImageEffectPropSupportedContexts;
constexpr const char* kDepths = kOfxImageEffectPropSupportedPixelDepths;
constexpr const char* kSafety = kOfxImageEffectPluginRenderThreadSafety;
constexpr const char* kSingle = kOfxImageEffectPluginPropSingleInstance;

// A freshly described effect: every property at its default.
class DescriptorTest : public ScriptedPluginTest {
 protected:
  // start() comes first because the next lines dereference the suites and the plug-in it provides.
  // If the assertion fails, gtest skips the test body, so no test runs with a null set.
  void SetUp() override {
    start();
    ASSERT_EQ(suites->effect->getPropertySet(plugin->effectDescriptorHandle(), &set), kOfxStatOK);
    props = suites->property;
  }
  OfxPropertySetHandle set = nullptr;
  const OfxPropertySuiteV1* props = nullptr;
};

// The suite and the set come in as arguments because the table of cases is built at static
// initialisation, before any fixture exists to supply them.
struct StrictCase {
  const char* name;
  std::function<OfxStatus(const OfxPropertySuiteV1&, OfxPropertySetHandle)> call;
  OfxStatus expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of StrictCase.
// A failing case then prints its name instead of a dump of the struct's bytes.
void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

// Each case runs as a test of its own with a newly started host. GetOfEmptyVariable depends on
// this: it needs the contexts list empty, although AppendAtVariableDimension adds to that same
// list.
class StrictnessTest : public DescriptorTest, public ::testing::WithParamInterface<StrictCase> {};

// Its address is a valid, non-null pointer that belongs to no property set, which separates the
// made-up handle from the null one.
int gNotASet = 0;

// In each case one thing is wrong and the rest of the call is valid, so the status can be traced
// to that one cause. The names become parts of test names, so they must be unique and hold only
// letters, digits and underscores.
const StrictCase kStrictCases[] = {
    // Names the table does not have.
    {"UnknownName",
     [](auto& p, auto s) {
       // Left uninitialised, here and in the getters below, because the call is expected to fail
       // and only its status is examined.
       int v;
       return p.propGetInt(s, "OfxNoSuchThing", 0, &v);
     },
     kOfxStatErrUnknown},
    {"NullName",
     [](auto& p, auto s) {
       int v;
       return p.propGetInt(s, nullptr, 0, &v);
     },
     kOfxStatErrUnknown},
    {"DimensionOfUnknown",
     [](auto& p, auto s) {
       int n;
       return p.propGetDimension(s, "Nope", &n);
     },
     kOfxStatErrUnknown},
    {"ResetOfUnknown", [](auto& p, auto s) { return p.propReset(s, "Nope"); }, kOfxStatErrUnknown},
    // A property of another type: bool is an int, enum is a string, neither converts.
    {"DoubleGetOfBool",
     [](auto& p, auto s) {
       // The property exists and index 0 is valid, so only the type is wrong. The answer is the
       // same as for a name that is not there at all.
       double v;
       return p.propGetDouble(s, kSingle, 0, &v);
     },
     kOfxStatErrUnknown},
    {"IntSetOfString", [](auto& p, auto s) { return p.propSetInt(s, kOfxPropLabel, 0, 1); },
     kOfxStatErrUnknown},
    {"IntSetOfEnum", [](auto& p, auto s) { return p.propSetInt(s, kSafety, 0, 1); },
     kOfxStatErrUnknown},
    {"PointerGetOfString",
     [](auto& p, auto s) {
       void* v;
       return p.propGetPointer(s, kOfxPropLabel, 0, &v);
     },
     kOfxStatErrUnknown},
    {"StringGetOfInt",
     [](auto& p, auto s) {
       char* v;
       return p.propGetString(s, kOfxPropVersion, 0, &v);
     },
     kOfxStatErrUnknown},
    // Indices outside the dimension; only a variable property appends at its dimension.
    {"GetPastFixedDimension",
     [](auto& p, auto s) {
       // A label holds one string, at index 0, so index 1 is the first one out of range.
       char* v;
       return p.propGetString(s, kOfxPropLabel, 1, &v);
     },
     kOfxStatErrBadIndex},
    {"GetNegativeIndex",
     [](auto& p, auto s) {
       char* v;
       return p.propGetString(s, kOfxPropLabel, -1, &v);
     },
     kOfxStatErrBadIndex},
    {"SetAtFixedDimension",
     [](auto& p, auto s) { return p.propSetString(s, kOfxPropLabel, 1, "x"); },
     kOfxStatErrBadIndex},
    {"AppendAtVariableDimension",
     [](auto& p, auto s) { return p.propSetString(s, kContexts, 0, kOfxImageEffectContextFilter); },
     kOfxStatOK},
    {"SetPastVariableDimension",
     [](auto& p, auto s) { return p.propSetString(s, kContexts, 1, kOfxImageEffectContextFilter); },
     kOfxStatErrBadIndex},
    {"GetOfEmptyVariable",
     [](auto& p, auto s) {
       // The contexts have no default and so a dimension of 0, which puts even index 0 out of
       // range for a read. A write at that same index is accepted, since it appends.
       char* v;
       return p.propGetString(s, kContexts, 0, &v);
     },
     kOfxStatErrBadIndex},
    {"GetNPastDimension",
     [](auto& p, auto s) {
       int v[2];
       return p.propGetIntN(s, kOfxPropVersion, 2, v);
     },
     kOfxStatErrBadIndex},
    {"SetNPastFixedDimension",
     [](auto& p, auto s) {
       // Both values are allowed ones for this property, so the refusal can only come from the
       // count of two against a dimension of one.
       int v[2] = {0, 0};
       return p.propSetIntN(s, kSingle, 2, v);
     },
     kOfxStatErrBadIndex},
    // Values outside what the property allows.
    {"EnumValueNotListed",
     [](auto& p, auto s) {
       // The type and the index are right here; only the string is not among the values the
       // property lists.
       return p.propSetString(s, kSafety, 0, "OfxImageEffectRenderSometimes");
     },
     kOfxStatErrValue},
    {"AppendOfEnumValueNotListed",
     [](auto& p, auto s) { return p.propSetString(s, kContexts, 0, "OfxImageEffectContextBogus"); },
     kOfxStatErrValue},
    {"BoolOtherThanZeroOrOne", [](auto& p, auto s) { return p.propSetInt(s, kSingle, 0, 2); },
     kOfxStatErrValue},
    {"NullString", [](auto& p, auto s) { return p.propSetString(s, kOfxPropLabel, 0, nullptr); },
     kOfxStatErrValue},
    {"NullResultPointer",
     [](auto& p, auto s) { return p.propGetString(s, kOfxPropLabel, 0, nullptr); },
     kOfxStatErrValue},
    // Handles that are no live property set.
    {"NullSet",
     [](auto& p, auto) {
       // The name and the index would be accepted on the descriptor, so the handle alone decides
       // the answer.
       int v;
       return p.propGetInt(nullptr, kSingle, 0, &v);
     },
     kOfxStatErrBadHandle},
    {"MadeUpSet",
     [](auto& p, auto) {
       int v;
       return p.propGetInt(reinterpret_cast<OfxPropertySetHandle>(&gNotASet), kSingle, 0, &v);
     },
     kOfxStatErrBadHandle},
};

// The call runs against the fixture's fresh descriptor. Only the returned status is compared here;
// that a refused write leaves the old values alone is tested separately below.
TEST_P(StrictnessTest, AnswersTheStatusOfAStrictHost) {
  EXPECT_EQ(GetParam().call(*props, set), GetParam().expected);
}

// The generator puts the case name in the test name, for example
// PropertySuite/StrictnessTest.AnswersTheStatusOfAStrictHost/NullSet. Without it gtest would
// number the cases, and inserting one would rename those after it.
INSTANTIATE_TEST_SUITE_P(PropertySuite, StrictnessTest, ::testing::ValuesIn(kStrictCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DescriptorTest, AppendsInOrderAndReadsBackEveryElement) {
  for (const char* depth : {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}) {
    // Starts at -1 so that a call which answers OK without storing a dimension leads to a refused
    // negative index in the write below.
    int n = -1;
    ASSERT_EQ(props->propGetDimension(set, kDepths, &n), kOfxStatOK);
    // Writing at the current dimension appends: n is 0, 1 and 2 on the three passes, and the list
    // grows by one each time.
    ASSERT_EQ(props->propSetString(set, kDepths, n, depth), kOfxStatOK);
  }
  char* values[3] = {};
  ASSERT_EQ(props->propGetStringN(set, kDepths, 3, values), kOfxStatOK);
  EXPECT_STREQ(values[0], kOfxBitDepthByte);
  EXPECT_STREQ(values[2], kOfxBitDepthFloat);
  // Compares the whole list through the host's own accessor, which also covers the middle element
  // that the suite checks above leave out.
  EXPECT_EQ(plugin->effectDescriptor().getStrings(kDepths),
            (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
}

// The shorter second list is the point: three depths followed by one must leave a dimension of 1.
// Overwriting only the first element would leave Half, Short, Float.
TEST_F(DescriptorTest, SetNOnAVariablePropertyReplacesTheList) {
  const char* three[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat};
  ASSERT_EQ(props->propSetStringN(set, kDepths, 3, three), kOfxStatOK);
  const char* one[] = {kOfxBitDepthHalf};
  ASSERT_EQ(props->propSetStringN(set, kDepths, 1, one), kOfxStatOK);
  EXPECT_EQ(plugin->effectDescriptor().getStrings(kDepths),
            std::vector<std::string>{kOfxBitDepthHalf});
}

TEST_F(DescriptorTest, ARefusedSetNLeavesEveryOldValue) {
  const char* good[] = {kOfxBitDepthByte, kOfxBitDepthShort};
  ASSERT_EQ(props->propSetStringN(set, kDepths, 2, good), kOfxStatOK);
  // The valid value comes first on purpose. A host that stored elements while checking them would
  // end up with Float, Short; all values have to be checked before the first is stored.
  const char* bad[] = {kOfxBitDepthFloat, "OfxBitDepthDouble"};
  EXPECT_EQ(props->propSetStringN(set, kDepths, 2, bad), kOfxStatErrValue);
  EXPECT_EQ(plugin->effectDescriptor().getStrings(kDepths),
            (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort}));
}

// The plug-in gets a pointer into storage the host owns and does not free it. The pointer has to
// survive writes to other properties and reads from other sets.
TEST_F(DescriptorTest, AStringStaysValidUntilItsPropertyChanges) {
  ASSERT_EQ(props->propSetString(set, kOfxPropLabel, 0, "Spiral"), kOfxStatOK);
  char* first = nullptr;
  ASSERT_EQ(props->propGetString(set, kOfxPropLabel, 0, &first), kOfxStatOK);
  // Other calls into the API, on this set and others, leave it alone.
  ASSERT_EQ(props->propSetString(set, kOfxImageEffectPluginPropGrouping, 0, "a much longer group"),
            kOfxStatOK);
  char* other = nullptr;
  ASSERT_EQ(props->propGetString(host->properties().handle(), kOfxPropName, 0, &other), kOfxStatOK);
  char* again = nullptr;
  ASSERT_EQ(props->propGetString(set, kOfxPropLabel, 0, &again), kOfxStatOK);
  // Compares the addresses, not the text: a second read of an unchanged property returns the same
  // buffer. The next line then checks that its contents are intact.
  EXPECT_EQ(first, again);
  EXPECT_STREQ(first, "Spiral");
}

// The label is written a second time after the short label, which tells following apart from
// copying. A long label copied at the first write would still read "Spiral", and a short label
// that kept following would lose "Sp".
TEST_F(DescriptorTest, ShortAndLongLabelsFollowTheLabelUntilWritten) {
  ASSERT_EQ(props->propSetString(set, kOfxPropLabel, 0, "Spiral"), kOfxStatOK);
  ASSERT_EQ(props->propSetString(set, kOfxPropShortLabel, 0, "Sp"), kOfxStatOK);
  ASSERT_EQ(props->propSetString(set, kOfxPropLabel, 0, "Recursive spiral"), kOfxStatOK);
  const PropertySet& descriptor = plugin->effectDescriptor();
  EXPECT_EQ(descriptor.getString(kOfxPropShortLabel), "Sp");
  EXPECT_EQ(descriptor.getString(kOfxPropLongLabel), "Recursive spiral");
  EXPECT_TRUE(descriptor.wasSet(kOfxPropShortLabel));
  // A value that follows the label does not count as written, so wasSet tells a plug-in's own
  // choice from a fallback.
  EXPECT_FALSE(descriptor.wasSet(kOfxPropLongLabel));
}

TEST_F(DescriptorTest, UnwrittenPropertiesHoldTheStandardDefaults) {
  // start() has already described the plug-in, but this test registers no describe handler, so
  // nothing has written to the descriptor.
  const PropertySet& d = plugin->effectDescriptor();
  EXPECT_EQ(d.getString(kOfxPropLabel), kScriptedPluginIdentifier);  // the object's name
  EXPECT_EQ(d.getString(kSafety), kOfxImageEffectRenderInstanceSafe);
  EXPECT_EQ(d.getInt(kOfxImageEffectPluginPropHostFrameThreading), 1);
  EXPECT_EQ(d.getInt(kOfxImageEffectPropSupportsMultipleClipDepths), 0);
  EXPECT_EQ(d.dimension(kContexts), 0);  // no default: the plug-in must set it
  // Reading a default does not mark the property as written.
  EXPECT_FALSE(d.wasSet(kSafety));
  EXPECT_FALSE(d.has("OfxImageEffectPluginPropOverlayInteractV1"));
}

// A reset brings back the value but not the unwritten state: wasSet reports whether the plug-in
// ever wrote the property, not whether the value differs from the default.
TEST_F(DescriptorTest, ResetRestoresTheDefaultButRemembersTheWrite) {
  ASSERT_EQ(props->propSetString(set, kSafety, 0, kOfxImageEffectRenderFullySafe), kOfxStatOK);
  ASSERT_EQ(props->propReset(set, kSafety), kOfxStatOK);
  EXPECT_EQ(plugin->effectDescriptor().getString(kSafety), kOfxImageEffectRenderInstanceSafe);
  EXPECT_TRUE(plugin->effectDescriptor().wasSet(kSafety));
}

// The host-side getters have no status to return, so they throw. An unknown name, a wrong type and
// a bad index all give std::out_of_range, where the suite answers Unknown for the first two and
// BadIndex for the third.
TEST_F(DescriptorTest, ReadBackRejectsWhatTheSuiteRejects) {
  const PropertySet& d = plugin->effectDescriptor();
  EXPECT_THROW(d.getString("OfxNoSuchThing"), std::out_of_range);
  EXPECT_THROW(d.getDouble(kSingle), std::out_of_range);
  EXPECT_THROW(d.getString(kOfxPropLabel, 1), std::out_of_range);
}

// ---- the record of write attempts ------------------------------------------------------------

// One write through the suite and the answer a strict host gives it.
struct WriteCase {
  const char* property;  // as recorded
  std::function<OfxStatus(const OfxPropertySuiteV1&, OfxPropertySetHandle)> call;
  OfxStatus expected;
};

// At namespace scope so that the lambdas below, which capture nothing, can use these arrays and
// the int after them.
const char* const kOneDepth[] = {kOfxBitDepthByte};
const double kScale[] = {1.0, 2.0};
int gPointee = 0;

// Built once, on the first call, and shared by reference. The ring test cycles through the list
// many times on one set, so each case must give the same answer however often it has run. That is
// why the depths are set as a whole list: an append at a fixed index would stop being an append.
const std::vector<WriteCase>& writeCases() {
  static const std::vector<WriteCase> cases = {
      {kOfxPropLabel, [](auto& p, auto s) { return p.propSetString(s, kOfxPropLabel, 0, "Sp"); },
       kOfxStatOK},
      // Not in the effect descriptor's table: the writes a plug-in may ignore unseen.
      {"OfxImageEffectPluginPropOverlayInteractV1",
       [](auto& p, auto s) {
         return p.propSetPointer(s, "OfxImageEffectPluginPropOverlayInteractV1", 0, &gPointee);
       },
       kOfxStatErrUnknown},
      {kOfxImageEffectInstancePropSequentialRender,
       [](auto& p, auto s) {
         return p.propSetInt(s, kOfxImageEffectInstancePropSequentialRender, 0, 1);
       },
       kOfxStatErrUnknown},
      {kOfxPropLabel, [](auto& p, auto s) { return p.propSetInt(s, kOfxPropLabel, 0, 1); },
       kOfxStatErrUnknown},
      {kSingle, [](auto& p, auto s) { return p.propSetInt(s, kSingle, 1, 0); },
       kOfxStatErrBadIndex},
      {kSafety, [](auto& p, auto s) { return p.propSetString(s, kSafety, 0, "OfxSometimesSafe"); },
       kOfxStatErrValue},
      {kDepths, [](auto& p, auto s) { return p.propSetStringN(s, kDepths, 1, kOneDepth); },
       kOfxStatOK},
      {"OfxImageEffectPropRenderScale",
       [](auto& p, auto s) {
         // The count and type suit a two-element scale, yet the answer is Unknown because this
         // kind of object has no such property.
         return p.propSetDoubleN(s, "OfxImageEffectPropRenderScale", 2, kScale);
       },
       kOfxStatErrUnknown},
      {kSafety, [](auto& p, auto s) { return p.propReset(s, kSafety); }, kOfxStatOK},
      {"", [](auto& p, auto s) { return p.propSetDouble(s, nullptr, 0, 1.0); }, kOfxStatErrUnknown},
  };
  return cases;
}

// Accepted writes, refused ones and resets all land in one record, in call order. The case list
// must stay within kKeptWriteAttempts, or the oldest entries would drop out and the comparison
// would fail.
TEST_F(DescriptorTest, EveryWriteAttemptIsRecordedWithTheAnswerItGot) {
  std::vector<WriteAttempt> expected;
  for (const WriteCase& c : writeCases()) {
    EXPECT_EQ(c.call(*props, set), c.expected) << c.property;
    expected.push_back({c.property, c.expected});
  }
  // Reads are no writes.
  char* label = nullptr;
  int n = 0;
  EXPECT_EQ(props->propGetString(set, kOfxPropLabel, 0, &label), kOfxStatOK);
  EXPECT_EQ(props->propGetDimension(set, kDepths, &n), kOfxStatOK);
  EXPECT_EQ(plugin->effectDescriptor().attemptedWrites(), expected);
}

// The record keeps the latest kKeptWriteAttempts in order, whatever came before: checked as
// the ring fills, at the write that first overwrites, and after it has gone round twice.
TEST_F(DescriptorTest, TheRecordKeepsExactlyTheLatestAttemptsInOrder) {
  // An unbounded model of the record. The host keeps only the tail of it, so each checkpoint
  // compares that tail with what the host returns.
  std::vector<WriteAttempt> all;
  // The counts must ascend, because the loop below only adds writes until the next one is reached
  // and does not start over.
  const std::size_t checkpoints[] = {kKeptWriteAttempts - 1, kKeptWriteAttempts,
                                     kKeptWriteAttempts + 1, kKeptWriteAttempts + 2,
                                     2 * kKeptWriteAttempts + 3};
  for (const std::size_t count : checkpoints) {
    while (all.size() < count) {
      // The next case follows from the number of writes so far. With ten cases, the write made
      // when 23 are already recorded uses case 3, so neighbouring entries differ and a record
      // rotated by one place would be noticed.
      const WriteCase& c = writeCases()[all.size() % writeCases().size()];
      ASSERT_EQ(c.call(*props, set), c.expected) << c.property;
      all.push_back({c.property, c.expected});
    }
    // Before the ring is full all attempts are kept; afterwards exactly kKeptWriteAttempts are. At
    // kKeptWriteAttempts + 2, the two oldest are gone.
    const std::size_t kept = std::min(count, kKeptWriteAttempts);
    // The cast is there because iterator arithmetic takes a signed offset while the sizes are
    // unsigned.
    const std::vector<WriteAttempt> latest(all.end() - static_cast<std::ptrdiff_t>(kept),
                                           all.end());
    EXPECT_EQ(plugin->effectDescriptor().attemptedWrites(), latest) << "after " << count;
    // The count includes attempts the ring has already dropped, so it goes on rising after the
    // record stops growing.
    EXPECT_EQ(plugin->effectDescriptor().writeCount(), count);
  }
}

// The host's own values (name, type, file path) are not the plug-in's attempts.
TEST_F(DescriptorTest, ASetThePlugInNeverWroteHasNoAttempts) {
  // The descriptor already has values at this point, such as a label equal to the plug-in's
  // identifier, so an empty record shows that the host's own values bypass it.
  EXPECT_TRUE(plugin->effectDescriptor().attemptedWrites().empty());
  EXPECT_TRUE(host->properties().attemptedWrites().empty());
}

// Uses plain hosts without the fixture, because one of them has to be destroyed in the middle of
// the test.
TEST(PropertySetHandles, AHandleOfADestroyedSetIsRefused) {
  OfxPropertySetHandle stale = nullptr;
  const OfxPropertySuiteV1* props = nullptr;
  Host keeper;  // keeps the suite's owner alive while the other host goes
  props = static_cast<const OfxPropertySuiteV1*>(keeper.fetchSuite(kOfxPropertySuite, 1));
  {
    Host gone;
    // The handle is copied out of the inner scope and dangles once that host is destroyed. The
    // suite must recognise this and answer BadHandle, as it does for a pointer that was never a
    // set.
    stale = gone.properties().handle();
  }
  char* name = nullptr;
  EXPECT_EQ(props->propGetString(stale, kOfxPropName, 0, &name), kOfxStatErrBadHandle);
}

// ---- settings that take properties away or refuse them --------------------------------------

class PropertySettingsTest : public ScriptedPluginTest {
 protected:
  // Registers the handler but does not call start(), since each test first has to fill in the
  // settings it passes. The order of definition matters: tests index Source as clip 0, Output as
  // clip 1, and "a" and "b" as parameters 0 and 1.
  void SetUp() override {
    script.on(kOfxImageEffectActionDescribeInContext, [this](const ActionCall& call) {
      defineClip(call, kOfxImageEffectSimpleSourceClipName);
      defineClip(call, kOfxImageEffectOutputClipName);
      defineParam(call, kOfxParamTypeDouble, "a");
      defineParam(call, kOfxParamTypeDouble, "b");
      return kOfxStatOK;
    });
  }
  // Call only after start(). It uses EXPECT because gtest's ASSERT macros return from the function
  // and so cannot be used in one that returns a value.
  OfxPropertySetHandle descriptorSet() {
    OfxPropertySetHandle set = nullptr;
    EXPECT_EQ(suites->effect->getPropertySet(plugin->effectDescriptorHandle(), &set), kOfxStatOK);
    return set;
  }
};

TEST_F(PropertySettingsTest, AMissingPropertyAnswersUnknownToEveryCall) {
  HostSettings settings;
  // This rule has no object name, so it applies to the whole kind. The property then behaves like
  // a name the table does not have, even for reads and resets.
  settings.missingProperties = {{ObjectKind::EffectDescriptor, kOfxPropShortLabel}};
  start(settings);
  const OfxPropertySuiteV1& p = *suites->property;
  OfxPropertySetHandle set = descriptorSet();
  int n = 0;
  char* value = nullptr;
  EXPECT_EQ(p.propGetDimension(set, kOfxPropShortLabel, &n), kOfxStatErrUnknown);
  EXPECT_EQ(p.propGetString(set, kOfxPropShortLabel, 0, &value), kOfxStatErrUnknown);
  EXPECT_EQ(p.propSetString(set, kOfxPropShortLabel, 0, "Sp"), kOfxStatErrUnknown);
  EXPECT_EQ(p.propReset(set, kOfxPropShortLabel), kOfxStatErrUnknown);
  // Only that kind of object lacks it.
  EXPECT_TRUE(
      plugin->clipDescriptors(kOfxImageEffectContextFilter)[0].properties.has(kOfxPropShortLabel));
}

TEST_F(PropertySettingsTest, ARefusedWriteAnswersItsStatusAndKeepsTheValue) {
  HostSettings settings;
  // The write of "Long" would otherwise be valid, so the status can only come from this rule.
  // Unlike a missing property, a refused one can still be read.
  settings.refusedWrites = {{ObjectKind::EffectDescriptor, kOfxPropLongLabel, kOfxStatErrValue}};
  start(settings);
  OfxPropertySetHandle set = descriptorSet();
  EXPECT_EQ(suites->property->propSetString(set, kOfxPropLongLabel, 0, "Long"), kOfxStatErrValue);
  char* value = nullptr;
  EXPECT_EQ(suites->property->propGetString(set, kOfxPropLongLabel, 0, &value), kOfxStatOK);
  // The long label still falls back to the label, which is the plug-in's identifier by default.
  EXPECT_STREQ(value, kScriptedPluginIdentifier);
  EXPECT_FALSE(plugin->effectDescriptor().wasSet(kOfxPropLongLabel));
}

TEST_F(PropertySettingsTest, ARuleWithAnObjectNameTouchesThatObjectOnly) {
  HostSettings settings;
  // The fourth field narrows the rule to one object of the kind. Parameter "b" has the same
  // property and accepts the same write.
  settings.refusedWrites = {
      {ObjectKind::ParamDescriptor, kOfxParamPropHint, kOfxStatErrUnknown, "a"}};
  start(settings);
  auto params = plugin->paramDescriptors(kOfxImageEffectContextFilter);
  // Stops the test here if the handler did not define both parameters, before they are indexed
  // below.
  ASSERT_EQ(params.size(), 2u);
  const OfxPropertySuiteV1& p = *suites->property;
  EXPECT_EQ(p.propSetString(params[0].properties.handle(), kOfxParamPropHint, 0, "h"),
            kOfxStatErrUnknown);
  EXPECT_EQ(p.propSetString(params[1].properties.handle(), kOfxParamPropHint, 0, "h"), kOfxStatOK);
}

// Refusals from the settings are recorded like any other answer, on the set written only.
TEST_F(PropertySettingsTest, RefusedAndMissingWritesAreRecordedOnTheSetTheyWereTriedOn) {
  HostSettings settings;
  // The refusal names Source only, while the missing property below applies to clip descriptors in
  // general.
  settings.refusedWrites = {
      {ObjectKind::ClipDescriptor, kOfxImageClipPropOptional, kOfxStatErrMemory, "Source"}};
  settings.missingProperties = {{ObjectKind::ClipDescriptor, kOfxPropShortLabel}};
  start(settings);
  auto clips = plugin->clipDescriptors(kOfxImageEffectContextFilter);
  const OfxPropertySuiteV1& p = *suites->property;
  OfxPropertySetHandle source = clips[0].properties.handle();
  EXPECT_EQ(p.propSetInt(source, kOfxImageClipPropOptional, 0, 1), kOfxStatErrMemory);
  EXPECT_EQ(p.propSetString(source, kOfxPropShortLabel, 0, "S"), kOfxStatErrUnknown);
  EXPECT_EQ(p.propSetInt(source, kOfxImageEffectPropSupportsTiles, 0, 0), kOfxStatOK);
  // The record holds a refusal by rule, a missing property and an accepted write, in the order
  // they were tried and each with the status the plug-in saw.
  EXPECT_EQ(clips[0].properties.attemptedWrites(),
            (std::vector<WriteAttempt>{{kOfxImageClipPropOptional, kOfxStatErrMemory},
                                       {kOfxPropShortLabel, kOfxStatErrUnknown},
                                       {kOfxImageEffectPropSupportsTiles, kOfxStatOK}}));
  EXPECT_TRUE(clips[1].properties.attemptedWrites().empty());
}

// Sets built from others take their values and written marks, not the record of attempts.
TEST_F(PropertySettingsTest, CopiedSetsStartWithoutAttempts) {
  // The label is written during the describe action, so the descriptor carries one attempt and one
  // written mark by the time start() returns.
  script.on(kOfxActionDescribe, [this](const ActionCall& call) {
    OfxPropertySetHandle set = nullptr;
    suites->effect->getPropertySet(call.effect(), &set);
    return suites->property->propSetString(set, kOfxPropLabel, 0, "Spiral");
  });
  start();
  OfxPropertySetHandle source =
      plugin->clipDescriptors(kOfxImageEffectContextFilter)[0].properties.handle();
  ASSERT_EQ(suites->property->propSetInt(source, kOfxImageEffectPropSupportsTiles, 0, 0),
            kOfxStatOK);
  // Must come after the write to the Source descriptor, because the instance's clip takes over the
  // values and marks the descriptor has at that moment.
  auto instance = makeInstance();

  const PropertySet& description = plugin->effectDescriptor();
  const PropertySet& context = plugin->contextDescriptor(kOfxImageEffectContextFilter);
  // The original keeps its single attempt, which shows that the empty records below come from the
  // copying and not from a record that was cleared or never made.
  EXPECT_EQ(description.attemptedWrites().size(), 1u);
  EXPECT_TRUE(context.wasSet(kOfxPropLabel));
  EXPECT_TRUE(context.attemptedWrites().empty());
  // The same rule one level further down: the instance's clip knows that tile support was written
  // on its descriptor, but reports no attempt of its own.
  const PropertySet& clip = instance->clipProperties(kOfxImageEffectSimpleSourceClipName);
  EXPECT_TRUE(clip.wasSet(kOfxImageEffectPropSupportsTiles));
  EXPECT_TRUE(clip.attemptedWrites().empty());
}

}  // namespace
}  // namespace host_test
