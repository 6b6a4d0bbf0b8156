// The eleven parameters as a host stores them after describe-in-context: order, names and
// types (the keys of saved projects), what the effect writes on each, and what it leaves at the
// OpenFX defaults. The host here offers both choice extensions; choice_extensions_test.cpp
// covers hosts without them.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "expected_description.h"

namespace recurva_test {
namespace {

using recurva::host::PropertySet;

constexpr char kFilter[] = kOfxImageEffectContextFilter;

bool isNumberRange(const ExpectedParam& p) { return std::string(p.type) != "OfxParamTypeChoice"; }
bool isIntegerValued(const ExpectedParam& p) {
  return std::string(p.type) == "OfxParamTypeInteger" ||
         std::string(p.type) == "OfxParamTypeChoice";
}
int dimensionOf(const ExpectedParam& p) {
  return std::string(p.type) == "OfxParamTypeDouble2D" ? 2 : 1;
}

class DescribedParams {
 public:
  static void open() { bundle_ = new LoadedBundle(openBundle({}, Step::DescribeInContext)); }
  static void close() {
    delete bundle_;
    bundle_ = nullptr;
  }
  static LoadedBundle& bundle() { return *bundle_; }
  static const PropertySet& param(const std::string& name) {
    return paramDescriptor(*bundle_->plugin, kFilter, name);
  }

 private:
  static LoadedBundle* bundle_;
};

LoadedBundle* DescribedParams::bundle_ = nullptr;

class ParamList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DescribedParams::open(); }
  static void TearDownTestSuite() { DescribedParams::close(); }
  void SetUp() override {
    ASSERT_EQ(DescribedParams::bundle().describeInContextStatus, kOfxStatOK);
  }
};

TEST_F(ParamList, ElevenParametersInDefinitionOrder) {
  std::vector<std::string> expected;
  for (const auto& p : expectedParams()) expected.push_back(p.name);
  EXPECT_EQ(paramNames(*DescribedParams::bundle().plugin, kFilter), expected);
}

TEST_F(ParamList, EachHasItsOpenFxType) {
  const auto views = DescribedParams::bundle().plugin->paramDescriptors(kFilter);
  ASSERT_EQ(views.size(), expectedParams().size());
  for (size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i].type, expectedParams()[i].type) << views[i].name;
    EXPECT_EQ(views[i].properties.getString("OfxParamPropType"), expectedParams()[i].type)
        << views[i].name;
  }
}

// The option index is the layering value the renderer reads, so the order is fixed.
TEST_F(ParamList, LayeringOffersFrontThenBack) {
  EXPECT_EQ(DescribedParams::param("layering").getStrings("OfxParamPropChoiceOption"),
            (std::vector<std::string>{"On Front", "On Back"}));
}

class EachParam : public ::testing::TestWithParam<ExpectedParam> {
 protected:
  static void SetUpTestSuite() { DescribedParams::open(); }
  static void TearDownTestSuite() { DescribedParams::close(); }
  void SetUp() override {
    ASSERT_EQ(DescribedParams::bundle().describeInContextStatus, kOfxStatOK);
  }
  const PropertySet& param() const { return DescribedParams::param(GetParam().name); }
};

TEST_P(EachParam, LabelAndHint) {
  EXPECT_EQ(param().getString("OfxPropLabel"), GetParam().label);
  EXPECT_EQ(param().getString("OfxParamPropHint"), GetParam().hint);
}

TEST_P(EachParam, Default) {
  const ExpectedParam& p = GetParam();
  if (!p.defaultValue) {
    // Left unset: the OpenFX zero, which for the 2D points is (0, 0) in canonical coordinates.
    EXPECT_FALSE(param().wasSet("OfxParamPropDefault"));
    EXPECT_EQ(param().getDoubles("OfxParamPropDefault"), std::vector<double>(dimensionOf(p), 0.0));
  } else if (isIntegerValued(p)) {
    EXPECT_EQ(param().getInt("OfxParamPropDefault"), int(*p.defaultValue));
  } else {
    EXPECT_EQ(param().getDouble("OfxParamPropDefault"), *p.defaultValue);
  }
}

TEST_P(EachParam, DisplayRange) {
  const ExpectedParam& p = GetParam();
  if (!isNumberRange(p)) {
    EXPECT_FALSE(param().has("OfxParamPropDisplayMin") && param().wasSet("OfxParamPropDisplayMin"));
    EXPECT_FALSE(param().has("OfxParamPropDisplayMax") && param().wasSet("OfxParamPropDisplayMax"));
  } else if (!p.displayMin) {
    // The 2D points keep the full range of the type.
    EXPECT_FALSE(param().wasSet("OfxParamPropDisplayMin"));
    EXPECT_FALSE(param().wasSet("OfxParamPropDisplayMax"));
    EXPECT_EQ(param().getDoubles("OfxParamPropDisplayMin"),
              std::vector<double>(dimensionOf(p), -DBL_MAX));
    EXPECT_EQ(param().getDoubles("OfxParamPropDisplayMax"),
              std::vector<double>(dimensionOf(p), DBL_MAX));
  } else if (isIntegerValued(p)) {
    EXPECT_EQ(param().getInt("OfxParamPropDisplayMin"), int(*p.displayMin));
    EXPECT_EQ(param().getInt("OfxParamPropDisplayMax"), int(*p.displayMax));
  } else {
    EXPECT_EQ(param().getDouble("OfxParamPropDisplayMin"), *p.displayMin);
    EXPECT_EQ(param().getDouble("OfxParamPropDisplayMax"), *p.displayMax);
  }
}

TEST_P(EachParam, DoubleType) {
  const ExpectedParam& p = GetParam();
  if (p.doubleType == nullptr) {
    EXPECT_FALSE(param().has("OfxParamPropDoubleType"));
  } else {
    EXPECT_EQ(param().getString("OfxParamPropDoubleType"), p.doubleType);
  }
}

// No hard range: any value beyond the slider range is legal ("spin" 25, "ratio" 2.0).
TEST_P(EachParam, HardRangeIsTheFullRangeOfTheType) {
  const ExpectedParam& p = GetParam();
  if (!isNumberRange(p)) {
    EXPECT_FALSE(param().has("OfxParamPropMin") && param().wasSet("OfxParamPropMin"));
    EXPECT_FALSE(param().has("OfxParamPropMax") && param().wasSet("OfxParamPropMax"));
    return;
  }
  EXPECT_FALSE(param().wasSet("OfxParamPropMin"));
  EXPECT_FALSE(param().wasSet("OfxParamPropMax"));
  if (isIntegerValued(p)) {
    EXPECT_EQ(param().getInt("OfxParamPropMin"), INT_MIN);
    EXPECT_EQ(param().getInt("OfxParamPropMax"), INT_MAX);
  } else {
    EXPECT_EQ(param().getDoubles("OfxParamPropMin"), std::vector<double>(dimensionOf(p), -DBL_MAX));
    EXPECT_EQ(param().getDoubles("OfxParamPropMax"), std::vector<double>(dimensionOf(p), DBL_MAX));
  }
}

// Top level, visible, animatable, rendering on every change, saved under its own name.
TEST_P(EachParam, HostDefaultsAreKept) {
  const ExpectedParam& p = GetParam();
  EXPECT_EQ(param().getString("OfxParamPropParent"), "");
  EXPECT_EQ(param().getString("OfxParamPropScriptName"), p.name);
  EXPECT_EQ(param().getInt("OfxParamPropSecret"), 0);
  EXPECT_EQ(param().getInt("OfxParamPropAnimates"), 1);
  EXPECT_EQ(param().getInt("OfxParamPropEvaluateOnChange"), 1);
  if (param().has("OfxParamPropDefaultCoordinateSystem")) {
    EXPECT_EQ(param().getString("OfxParamPropDefaultCoordinateSystem"),
              "OfxParamCoordinatesCanonical");
  }
  if (param().has("OfxParamPropIncrement")) {
    EXPECT_EQ(param().getDouble("OfxParamPropIncrement"), 1.0);
    EXPECT_EQ(param().getInt("OfxParamPropDigits"), 2);
  }
}

// Every write the effect makes on a parameter, and no other: the properties above that keep
// their defaults (coordinate system, increment, digits, animates, parent, script name, secret,
// the hard range, short and long labels) show up here if anything starts writing them.
TEST_P(EachParam, WritesExactlyTheDeclaredProperties) {
  const ExpectedParam& p = GetParam();
  std::set<std::string> expected = {"OfxPropLabel", "OfxParamPropHint"};
  if (p.defaultValue) expected.insert("OfxParamPropDefault");
  if (p.displayMin) {
    expected.insert("OfxParamPropDisplayMin");
    expected.insert("OfxParamPropDisplayMax");
  }
  if (p.doubleType) expected.insert("OfxParamPropDoubleType");
  if (std::string(p.type) == "OfxParamTypeChoice") {
    expected.insert("OfxParamPropChoiceOption");
    expected.insert("OfxParamPropChoiceLabelOption");
    expected.insert("OfxParamPropChoiceEnum");
  }
  const std::vector<std::string> written = writtenProperties(param());
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expected);
}

// Every write tried on a parameter landed: none of a property outside its table (which the
// host answers kOfxStatErrUnknown and a careless plug-in ignores), none the host refused.
TEST_P(EachParam, AttemptsOnlyWritesThatLand) {
  EXPECT_EQ(failedWriteAttempts(param()), std::vector<std::string>());
  const std::vector<std::string> attempted = attemptedProperties(param());
  const std::vector<std::string> written = writtenProperties(param());
  EXPECT_EQ(std::set<std::string>(attempted.begin(), attempted.end()),
            std::set<std::string>(written.begin(), written.end()));
}

INSTANTIATE_TEST_SUITE_P(Declared, EachParam, ::testing::ValuesIn(expectedParams()),
                         [](const ::testing::TestParamInfo<ExpectedParam>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace recurva_test
