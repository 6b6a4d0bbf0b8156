// Parameter values over time, read the way a plug-in reads them: through paramGetValueAtTime
// with one pointer per dimension.
#include <cmath>

#include "scripted_fixture.h"

namespace host_test {
namespace {

// SetUp() merely registers the describe handler; begin() starts the host, with settings if a test
// has some, and creates the instance, so it comes first in each test. Values then go in through
// the instance or through the parameter suite and come back mostly through read(), which chooses
// its pointers by the parameter's type. Doubles are interpolated linearly between keys, while
// integers, choices and booleans keep the earlier key's value. Outside the keys the nearest one
// holds.
class ParamValueTest : public ScriptedPluginTest {
 protected:
  void SetUp() override {
    script.on(kOfxImageEffectActionDescribeInContext, [this](const ActionCall& call) {
      defineClip(call, "Source");
      defineClip(call, "Output");
      OfxPropertySetHandle d = defineParam(call, kOfxParamTypeDouble, "d");
      // A default other than zero, like the 2 for the integer below, lets a test tell the
      // descriptor's default from an untouched value.
      suites->property->propSetDouble(d, kOfxParamPropDefault, 0, 0.5);
      defineParam(call, kOfxParamTypeDouble2D, "p");
      OfxPropertySetHandle i = defineParam(call, kOfxParamTypeInteger, "i");
      suites->property->propSetInt(i, kOfxParamPropDefault, 0, 2);
      defineParam(call, kOfxParamTypeChoice, "c");
      defineParam(call, kOfxParamTypeBoolean, "b");
      defineParam(call, kOfxParamTypeString, "s");
      defineParam(call, kOfxParamTypeGroup, "g");
      return kOfxStatOK;
    });
  }

  void begin(HostSettings settings = {}) {
    // The order matters: an instance can be made once the plug-in has been started and described.
    start(std::move(settings));
    instance = makeInstance();
  }

  // The value as the plug-in sees it: ints for integer, choice and boolean, doubles otherwise.
  std::vector<double> read(const std::string& name, OfxTime time, OfxStatus* status = nullptr) {
    OfxParamHandle handle = instance->paramHandle(name);
    const OfxParameterSuiteV1& p = *suites->param;
    const std::string type = instance->paramProperties(name).getString(kOfxParamPropType);
    OfxStatus result;
    std::vector<double> values;
    // The suite call is variadic, so the compiler cannot check the pointers. Their number and type
    // have to match the parameter, or the host would write through the wrong kind of pointer.
    if (type == kOfxParamTypeDouble) {
      // NaN compares unequal to everything, so a value the host did not write cannot pass a
      // comparison. The integer branch uses a number that no test expects.
      double v = NAN;
      result = p.paramGetValueAtTime(handle, time, &v);
      values = {v};
    } else if (type == kOfxParamTypeDouble2D) {
      double x = NAN, y = NAN;
      result = p.paramGetValueAtTime(handle, time, &x, &y);
      values = {x, y};
    } else {
      int v = -12345;
      result = p.paramGetValueAtTime(handle, time, &v);
      values = {double(v)};
    }
    // Callers that leave the status out still notice a failed read through the starting values
    // above.
    if (status != nullptr) *status = result;
    return values;
  }

  std::unique_ptr<Instance> instance;
};

TEST_F(ParamValueTest, StartsAtTheDescriptorsDefault) {
  begin();
  // Without keys the time makes no difference, which is why the three reads use unrelated times,
  // one of them negative.
  EXPECT_EQ(read("d", 0.0), std::vector<double>{0.5});
  EXPECT_EQ(read("i", 100.0), std::vector<double>{2});
  EXPECT_EQ(read("p", -3.0), (std::vector<double>{0.0, 0.0}));
}

struct InterpolationCase {
  const char* what;
  const char* param;
  std::vector<Keyframe> keys;
  OfxTime time;
  std::vector<double> expected;
};

void PrintTo(const InterpolationCase& c, std::ostream* os) {
  *os << c.what << " (" << c.param << " at " << c.time << ")";
}

// These vectors are copied into the table below. Within one source file such objects are
// initialized in order, so they have to stay above it.
const std::vector<Keyframe> kDoubleKeys = {{0.0, 0.0}, {10.0, 100.0}, {20.0, 50.0}};
const std::vector<Keyframe> kPointKeys = {{0.0, {0.0, 10.0}}, {4.0, {8.0, -10.0}}};
const std::vector<Keyframe> kIntKeys = {{0.0, 1}, {10.0, 5}, {20.0, -3}};

// Between keys the value is the earlier one plus the fraction of the way: at 2.5 of 10 it is 0 +
// 0.25 * 100 = 25, and for the 2D point at 1 of 4 it is 0.25 * 8 = 2 and 10 - 0.25 * 20 = 5. The
// results are exact in binary, so the test can compare without a tolerance.
const InterpolationCase kInterpolation[] = {
    {"double before the first key holds it", "d", kDoubleKeys, -5.0, {0.0}},
    {"double at a key is the key", "d", kDoubleKeys, 10.0, {100.0}},
    {"double is linear between keys", "d", kDoubleKeys, 2.5, {25.0}},
    {"double is linear going down", "d", kDoubleKeys, 15.0, {75.0}},
    {"double after the last key holds it", "d", kDoubleKeys, 30.0, {50.0}},
    {"2D is linear in both", "p", kPointKeys, 1.0, {2.0, 5.0}},
    {"2D three quarters along", "p", kPointKeys, 3.0, {6.0, -5.0}},
    {"integer before the first key", "i", kIntKeys, -1.0, {1}},
    {"integer is stepped just before a key", "i", kIntKeys, 9.999, {1}},
    {"integer takes the key at its time", "i", kIntKeys, 10.0, {5}},
    {"integer holds until the next key", "i", kIntKeys, 19.0, {5}},
    {"integer after the last key", "i", kIntKeys, 25.0, {-3}},
    {"choice is stepped", "c", {{0.0, 0}, {5.0, 1}}, 4.9, {0}},
    {"choice at its key", "c", {{0.0, 0}, {5.0, 1}}, 5.0, {1}},
    {"boolean between keys keeps the earlier", "b", {{2.0, true}, {3.0, false}}, 2.5, {1}},
    {"keys given out of order are sorted", "d", {{10.0, 100.0}, {0.0, 0.0}}, 5.0, {50.0}},
};

class InterpolationTest : public ParamValueTest,
                          public ::testing::WithParamInterface<InterpolationCase> {};

TEST_P(InterpolationTest, ReadsTheValueAtTheTime) {
  begin();
  const InterpolationCase& c = GetParam();
  instance->setParamKeys(c.param, c.keys);
  // Starts as a failure, so the final check passes only if the read reported success.
  OfxStatus status = kOfxStatFailed;
  EXPECT_EQ(read(c.param, c.time, &status), c.expected) << c.what;
  EXPECT_EQ(status, kOfxStatOK);
}

INSTANTIATE_TEST_SUITE_P(Keys, InterpolationTest, ::testing::ValuesIn(kInterpolation));

TEST_F(ParamValueTest, AConstantHoldsAtEveryTimeAndReplacesKeys) {
  begin();
  // Keys come first so that the constant has something to replace. If they survived, time 15 would
  // read 75 and not 7.25.
  instance->setParamKeys("d", kDoubleKeys);
  instance->setParam("d", 7.25);
  for (OfxTime t : {-100.0, 0.0, 15.0, 1e6}) EXPECT_EQ(read("d", t), std::vector<double>{7.25});
  instance->setParam("p", OfxPointD{1.5, -2.5});
  EXPECT_EQ(read("p", 3.0), (std::vector<double>{1.5, -2.5}));
}

TEST_F(ParamValueTest, StringsComeBackAsText) {
  begin();
  instance->setParam("s", "spiral");
  // Text comes back as a pointer the host supplies. read() has no branch for strings and would
  // pass an int pointer, so the suite is called directly.
  char* text = nullptr;
  ASSERT_EQ(suites->param->paramGetValueAtTime(instance->paramHandle("s"), 0.0, &text), kOfxStatOK);
  EXPECT_STREQ(text, "spiral");
}

TEST_F(ParamValueTest, DerivativeAndIntegralFollowTheLinearCurve) {
  begin();
  instance->setParamKeys("d", {{0.0, 0.0}, {10.0, 100.0}});
  const OfxParameterSuiteV1& p = *suites->param;
  OfxParamHandle d = instance->paramHandle("d");
  double slope = 0.0, area = 0.0;
  ASSERT_EQ(p.paramGetDerivative(d, 5.0, &slope), kOfxStatOK);
  // The curve rises by 100 over 10 time units, a slope of 10. The area under it is the triangle 10
  // * 100 / 2 = 500.
  EXPECT_EQ(slope, 10.0);
  ASSERT_EQ(p.paramGetIntegral(d, 0.0, 10.0, &area), kOfxStatOK);
  EXPECT_EQ(area, 500.0);
  ASSERT_EQ(p.paramGetIntegral(d, 10.0, 20.0, &area), kOfxStatOK);  // held after the last key
  EXPECT_EQ(area, 1000.0);
  int count = 0;
  // An integer steps from key to key and has no slope, so the request is refused instead of
  // answered with zero.
  EXPECT_EQ(p.paramGetDerivative(instance->paramHandle("i"), 0.0, &count), kOfxStatErrUnsupported);
}

TEST_F(ParamValueTest, KeysAreVisibleAndEditableThroughTheSuite) {
  begin();
  instance->setParamKeys("i", kIntKeys);
  const OfxParameterSuiteV1& p = *suites->param;
  OfxParamHandle i = instance->paramHandle("i");
  unsigned n = 0;
  ASSERT_EQ(p.paramGetNumKeys(i, &n), kOfxStatOK);
  EXPECT_EQ(n, 3u);
  OfxTime t = 0.0;
  // Key indices start at zero, so 2 is the last of three keys and 3 is already out of range.
  ASSERT_EQ(p.paramGetKeyTime(i, 2, &t), kOfxStatOK);
  EXPECT_EQ(t, 20.0);
  EXPECT_EQ(p.paramGetKeyTime(i, 3, &t), kOfxStatErrBadIndex);
  int index = -1;
  // The third argument is the direction: 0 asks for a key exactly at the time, -1 for the nearest
  // one before it and 1 for the nearest one after. From time 10 that gives index 1 and then index
  // 0.
  EXPECT_EQ(p.paramGetKeyIndex(i, 10.0, 0, &index), kOfxStatOK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(p.paramGetKeyIndex(i, 10.0, -1, &index), kOfxStatOK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(p.paramGetKeyIndex(i, 20.0, 1, &index), kOfxStatFailed);  // none after the last
  ASSERT_EQ(p.paramDeleteKey(i, 10.0), kOfxStatOK);
  EXPECT_EQ(p.paramDeleteKey(i, 10.0), kOfxStatErrBadIndex);
  // With the key at 10 gone, the key at 0 holds until 20, so time 15 reads 1.
  EXPECT_EQ(read("i", 15.0), std::vector<double>{1});
  // The parameter still has keys, so this adds one at 12, which then covers time 15. The value is
  // passed as an int because the variadic call does not convert it.
  ASSERT_EQ(p.paramSetValueAtTime(i, 12.0, 9), kOfxStatOK);
  EXPECT_EQ(read("i", 15.0), std::vector<double>{9});
}

TEST_F(ParamValueTest, APlugInSetWithoutKeysChangesTheConstant) {
  begin();
  // Both values are written as doubles, since a plain 3 would be passed as an int. With no keys
  // present the call sets the constant, which then holds at time 99 as well.
  ASSERT_EQ(suites->param->paramSetValue(instance->paramHandle("p"), 3.0, 4.0), kOfxStatOK);
  EXPECT_EQ(read("p", 99.0), (std::vector<double>{3.0, 4.0}));
}

TEST_F(ParamValueTest, EveryReadIsCountedForItsParameter) {
  begin();
  for (int k = 0; k < 3; ++k) read("d", k);
  read("i", 0.0);
  // This is a snapshot, so the counters have to be fetched again below to see whether the host's
  // own look changed them.
  InstanceCounters counters = instance->counters();
  EXPECT_EQ(counters.paramReads["d"], 3);
  EXPECT_EQ(counters.paramReads["i"], 1);
  EXPECT_EQ(counters.paramReadsTotal, 4);
  instance->paramValue("d", 0.0);  // the host's own look is not a read
  EXPECT_EQ(instance->counters().paramReadsTotal, 4);
}

TEST_F(ParamValueTest, ReadsThatCannotBeAnsweredGetAStatus) {
  begin();
  OfxStatus status = kOfxStatOK;
  // A NaN time cannot be placed before or after a key, so it is refused as a bad value.
  read("d", NAN, &status);
  EXPECT_EQ(status, kOfxStatErrValue);
  int value = 0;
  EXPECT_EQ(suites->param->paramGetValueAtTime(instance->paramHandle("g"), 0.0, &value),
            kOfxStatErrUnknown);  // a group holds no value
  // A descriptor's parameter has no value at all.
  OfxParamSetHandle paramSet = nullptr;
  suites->effect->getParamSet(plugin->contextDescriptorHandle(kOfxImageEffectContextFilter),
                              &paramSet);
  OfxParamHandle described = nullptr;
  // The name is known and the lookup succeeds, even with a null pointer for the properties. The
  // refusal below is therefore about a handle that belongs to a descriptor and not to an instance.
  ASSERT_EQ(suites->param->paramGetHandle(paramSet, "i", &described, nullptr), kOfxStatOK);
  EXPECT_EQ(suites->param->paramGetValueAtTime(described, 0.0, &value), kOfxStatErrBadHandle);
  EXPECT_EQ(suites->param->paramGetValueAtTime(nullptr, 0.0, &value), kOfxStatErrBadHandle);
}

TEST_F(ParamValueTest, TheCallerIsToldOfValuesThatDoNotFit) {
  begin();
  EXPECT_THROW(instance->setParam("p", 1.0), std::invalid_argument);  // 2D needs two
  // A fraction is rejected, not rounded.
  EXPECT_THROW(instance->setParam("i", 1.5), std::invalid_argument);  // whole numbers
  EXPECT_THROW(instance->setParam("s", 1.0), std::invalid_argument);  // text
  EXPECT_THROW(instance->setParam("nope", 1.0), std::invalid_argument);
  // An empty key list is an error and not a way of clearing the keys.
  EXPECT_THROW(instance->setParamKeys("d", {}), std::invalid_argument);
}

TEST_F(ParamValueTest, ATypeOverrideChangesOnlyWhatTheInstanceReports) {
  HostSettings settings;
  settings.paramTypeOverrides = {{"i", kOfxParamTypeDouble}};
  begin(settings);
  EXPECT_EQ(instance->paramProperties("i").getString(kOfxParamPropType), kOfxParamTypeDouble);
  // Index 2 is "i", defined after "d" and "p". The descriptor keeps the type the plug-in gave it,
  // while the instance above reports the override.
  EXPECT_EQ(plugin->paramDescriptors(kOfxImageEffectContextFilter)[2].properties.getString(
                kOfxParamPropType),
            kOfxParamTypeInteger);
}

}  // namespace
}  // namespace host_test
