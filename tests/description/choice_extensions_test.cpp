// The "layering" choice on hosts with and without the two choice extensions: option labels go
// into their own property where the host has one, into the hint where it has not; enumeration
// names are written only where the host holds them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "expected_description.h"

namespace recurva_test {
namespace {

using recurva::host::HostSettings;

constexpr char kFilter[] = kOfxImageEffectContextFilter;

struct ExtensionCase {
  const char* name;
  bool labelOption;
  bool choiceEnum;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class LayeringChoice : public ::testing::TestWithParam<ExtensionCase> {
 protected:
  void SetUp() override {
    HostSettings settings;
    settings.choiceLabelOption = GetParam().labelOption;
    settings.choiceEnum = GetParam().choiceEnum;
    bundle_ = openBundle(settings, Step::DescribeInContext);
    ASSERT_EQ(bundle_.describeInContextStatus, kOfxStatOK);
  }
  const recurva::host::PropertySet& layering() const {
    return paramDescriptor(*bundle_.plugin, kFilter, "layering");
  }

  LoadedBundle bundle_;
};

std::vector<std::string> optionField(const char* ExpectedOption::*field) {
  std::vector<std::string> values;
  for (const auto& option : expectedLayeringOptions()) values.push_back(option.*field);
  return values;
}

TEST_P(LayeringChoice, OptionsAreTheSameOnEveryHost) {
  EXPECT_EQ(layering().getStrings("OfxParamPropChoiceOption"), optionField(&ExpectedOption::text));
  EXPECT_EQ(layering().getInt("OfxParamPropDefault"), 0);
}

TEST_P(LayeringChoice, OptionLabelsGoWhereTheHostCanShowThem) {
  if (GetParam().labelOption) {
    EXPECT_EQ(layering().getString("OfxParamPropHint"), kLayeringHint);
    EXPECT_EQ(layering().getStrings("OfxParamPropChoiceLabelOption"),
              optionField(&ExpectedOption::label));
  } else {
    // The hint text, an empty line, then one line per option.
    EXPECT_EQ(layering().getString("OfxParamPropHint"), layeringHintWithoutLabelOption());
    EXPECT_FALSE(layering().has("OfxParamPropChoiceLabelOption"));
  }
}

TEST_P(LayeringChoice, EnumerationNamesOnlyWhereTheHostHoldsThem) {
  if (GetParam().choiceEnum) {
    EXPECT_EQ(layering().getStrings("OfxParamPropChoiceEnum"),
              optionField(&ExpectedOption::enumName));
  } else {
    EXPECT_FALSE(layering().has("OfxParamPropChoiceEnum"));
  }
}

// The extensions are probed, never written blindly: a host without one sees no write of it.
TEST_P(LayeringChoice, NoWriteOfAnExtensionTheHostLacks) {
  EXPECT_EQ(failedWriteAttempts(layering()), std::vector<std::string>());
}

// Folding option labels into a hint is for the choice only; every other hint stays as set.
TEST_P(LayeringChoice, OtherHintsAreUntouched) {
  for (const auto& p : expectedParams()) {
    if (std::string(p.name) == "layering") continue;
    EXPECT_EQ(paramDescriptor(*bundle_.plugin, kFilter, p.name).getString("OfxParamPropHint"),
              p.hint)
        << p.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, LayeringChoice,
                         ::testing::Values(ExtensionCase{"BothExtensions", true, true},
                                           ExtensionCase{"LabelOptionOnly", true, false},
                                           ExtensionCase{"EnumOnly", false, true},
                                           ExtensionCase{"NoExtension", false, false}),
                         [](const ::testing::TestParamInfo<ExtensionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace recurva_test
