// Describe in context does not look at the context it is asked for: any value gives the clips
// and parameters of the filter context, property for property.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bundle_under_test.h"

namespace recurva_test {
namespace {

using recurva::host::PropertySet;

// The baseline context: each test describes it first, then compares another context with it.
constexpr char kFilter[] = kOfxImageEffectContextFilter;

// Every property the plug-in wrote on a set, with its value as text, whatever its type.
std::map<std::string, std::string> writtenValues(const PropertySet& set) {
  std::map<std::string, std::string> values;
  for (const auto& name : writtenProperties(set)) {
    std::ostringstream text;
    // The value's type is not known here, so the getters are tried in turn: strings, ints,
    // doubles, then pointer. An out_of_range moves on to the next one. Each getter runs before its
    // loop writes anything, so a failed try leaves the text empty.
    try {
      // Quotes keep strings apart from numbers: the string 1 becomes "1" with its quotes, the int
      // 1 stays bare.
      for (const auto& s : set.getStrings(name)) text << '"' << s << "\" ";
    } catch (const std::out_of_range&) {
      try {
        for (int i : set.getInts(name)) text << i << ' ';
      } catch (const std::out_of_range&) {
        try {
          for (double d : set.getDoubles(name)) text << d << ' ';
        } catch (const std::out_of_range&) {
          text << "pointer " << set.getPointer(name);
        }
      }
    }
    values[name] = text.str();
  }
  return values;
}

class OtherContext : public ::testing::TestWithParam<const char*> {};

TEST_P(OtherContext, DefinesWhatTheFilterContextDefines) {
  LoadedBundle bundle = openBundle({}, Step::DescribeInContext, kFilter);
  ASSERT_EQ(bundle.describeInContextStatus, kOfxStatOK);
  const std::string other = GetParam();
  // The second describe runs on the same plug-in instance, so both descriptions come from one load
  // and one host.
  ASSERT_EQ(bundle.plugin->describeInContext(other), kOfxStatOK);
  const recurva::host::Plugin& plugin = *bundle.plugin;

  // Fatal on a mismatch, because the loop looks up each filter clip by name in the other context.
  ASSERT_EQ(clipNames(plugin, other), clipNames(plugin, kFilter));
  for (const auto& clip : clipNames(plugin, kFilter)) {
    EXPECT_EQ(writtenValues(clipDescriptor(plugin, other, clip)),
              writtenValues(clipDescriptor(plugin, kFilter, clip)))
        << "clip " << clip;
  }

  // The loop below pairs parameters by index, so names and order must agree first.
  ASSERT_EQ(paramNames(plugin, other), paramNames(plugin, kFilter));
  const auto filterParams = plugin.paramDescriptors(kFilter);
  const auto otherParams = plugin.paramDescriptors(other);
  for (size_t i = 0; i < filterParams.size(); ++i) {
    EXPECT_EQ(otherParams[i].type, filterParams[i].type) << filterParams[i].name;
    EXPECT_EQ(writtenValues(otherParams[i].properties), writtenValues(filterParams[i].properties))
        << "parameter " << filterParams[i].name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, OtherContext,
    ::testing::Values(kOfxImageEffectContextGenerator, kOfxImageEffectContextGeneral,
                      kOfxImageEffectContextTransition, kOfxImageEffectContextPaint,
                      kOfxImageEffectContextRetimer),
    [](const ::testing::TestParamInfo<const char*>& info) {
      // Test names keep only what follows the prefix: OfxImageEffectContextPaint gives Paint.
      return std::string(info.param).substr(std::string("OfxImageEffectContext").size());
    });

}  // namespace
}  // namespace recurva_test
