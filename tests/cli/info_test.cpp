// `recurva info --json` tells what the plug-in declared; here against the effect's published
// parameter table, written out as the expectation.
#include <gtest/gtest.h>

#include <cfloat>
#include <nlohmann/json.hpp>

#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

using Json = nlohmann::ordered_json;

// A one-dimensional value is a number, a longer one an array of numbers.
std::vector<double> numbers(const Json& value) {
  // Wraps a lone number in a one-element vector so that both shapes compare with the table's
  // vectors: 500 reads as {500}, [0, 0] as {0, 0}. A value that is neither a number nor an array
  // of numbers makes get throw, which fails the test.
  return value.is_number() ? std::vector<double>{value.get<double>()}
                           : value.get<std::vector<double>>();
}

struct ExpectedParam {
  const char* name;
  const char* type;
  const char* label;
  std::vector<double> defaultValue;
  std::vector<double> displayMin;  // empty: the full range of the type
  // Compared only when displayMin is filled, so a row gives both limits or neither.
  std::vector<double> displayMax;
  const char* doubleType;  // empty for non-doubles
  // Checked twice, against the JSON's "option" member and against the text of `render --help`.
  const char* option;
};

// The order of the rows is part of the expectation. The JSON is compared index by index, the text
// output is searched in this order, and the hint test relies on layering being 0, spin 1, minDepth
// 9 and maxDepth 10.
const ExpectedParam kParams[] = {
    {"layering", "OfxParamTypeChoice", "Layering", {0}, {}, {}, "", "--layering"},
    {"spin", "OfxParamTypeInteger", "Spin", {1}, {-10}, {10}, "", "--spin"},
    {"radius",
     "OfxParamTypeDouble",
     "Radius",
     {500},
     {0},
     {1000},
     "OfxParamDoubleTypeX",
     "--radius"},
    {"ratio", "OfxParamTypeDouble", "Ratio", {0.5}, {0}, {1}, "OfxParamDoubleTypeScale", "--ratio"},
    {"center",
     "OfxParamTypeDouble2D",
     "Center",
     {0, 0},
     {-DBL_MAX, -DBL_MAX},
     {DBL_MAX, DBL_MAX},
     "OfxParamDoubleTypeXYAbsolute",
     "--center"},
    {"position",
     "OfxParamTypeDouble2D",
     "Position",
     {0, 0},
     {-DBL_MAX, -DBL_MAX},
     {DBL_MAX, DBL_MAX},
     "OfxParamDoubleTypeXYAbsolute",
     "--position"},
    {"zoom", "OfxParamTypeDouble", "Zoom", {0}, {-10}, {10}, "OfxParamDoubleTypeScale", "--zoom"},
    {"rotation",
     "OfxParamTypeDouble",
     "Rotation",
     {0},
     {-1},
     {1},
     "OfxParamDoubleTypeAngle",
     "--rotation"},
    {"evolution",
     "OfxParamTypeDouble",
     "Evolution",
     {0},
     {-10},
     {10},
     "OfxParamDoubleTypeScale",
     "--evolution"},
    {"minDepth", "OfxParamTypeInteger", "Min Depth", {-2}, {-10}, {10}, "", "--min-depth"},
    {"maxDepth", "OfxParamTypeInteger", "Max Depth", {2}, {-10}, {10}, "", "--max-depth"},
};

// Kept with single spaces between words, because the help test looks for it in text whose line
// breaks and runs of spaces have been collapsed.
const char* const kDepthHint =
    "If the image seems to be clipped, try to change this, will impact performance if the "
    "difference between Max Depth and Min Depth is large";

// Runs the command anew for each test, so that a test reads its own parsed document and none
// depends on another.
class InfoJson : public testing::Test {
 protected:
  void SetUp() override {
    const CommandResult result = runRecurva({"info", "--json"}, folder.path().string());
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to read a
    // document that was not filled.
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    json = Json::parse(result.out);
  }

  TempFolder folder;
  Json json;
};

TEST_F(InfoJson, ListsTheElevenParametersWithTheirNamesDefaultsAndRanges) {
  const Json& params = json.at("parameters");
  // Must stop the test on a mismatch: the loop indexes params by the table's size, and indexing a
  // const JSON array past its end is undefined.
  ASSERT_EQ(params.size(), std::size(kParams));
  for (std::size_t i = 0; i < std::size(kParams); ++i) {
    const ExpectedParam& expected = kParams[i];
    const Json& param = params[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(param.at("name"), expected.name);
    EXPECT_EQ(param.at("type"), expected.type);
    EXPECT_EQ(param.at("label"), expected.label);
    EXPECT_EQ(numbers(param.at("default")), expected.defaultValue);
    // An empty range means that nothing is checked, not that the members must be absent. Of the
    // rows, only layering leaves it empty.
    if (!expected.displayMin.empty()) {
      // Compared without tolerance, so the -DBL_MAX and DBL_MAX of center and position have to
      // survive being written as text and read back.
      EXPECT_EQ(numbers(param.at("displayMin")), expected.displayMin);
      EXPECT_EQ(numbers(param.at("displayMax")), expected.displayMax);
    }
    // Tests the first character: an empty string starts with its terminating zero, so the choice
    // and integer rows skip the check.
    if (*expected.doubleType) {
      EXPECT_EQ(param.at("doubleType"), expected.doubleType);
    }
    EXPECT_EQ(param.at("option"), expected.option);
  }
}

TEST_F(InfoJson, HintsAndChoiceOptionsAsDeclared) {
  const Json& params = json.at("parameters");
  EXPECT_EQ(params[0].at("hint"), "Where we puts the scaled version, on the back or on the front");
  EXPECT_EQ(params[1].at("hint"),
            "How many spin we need, 0: no spin, +: counter-clockwise, -: clockwise");
  // Min Depth and Max Depth, at positions 9 and 10, carry the same hint.
  EXPECT_EQ(params[9].at("hint"), kDepthHint);
  EXPECT_EQ(params[10].at("hint"), kDepthHint);
  const Json& options = params[0].at("options");
  // The order of the options matters too: a choice's value is an index, so layering's default of 0
  // in the table means "On Front".
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].at("text"), "On Front");
  EXPECT_EQ(options[0].at("label"), "The scaled version is on the front");
  EXPECT_EQ(options[0].at("enum"), "onFront");
  EXPECT_EQ(options[1].at("text"), "On Back");
  EXPECT_EQ(options[1].at("enum"), "onBack");
}

TEST_F(InfoJson, TheEffectAndItsClips) {
  const std::string identifier = json.at("identifier").get<std::string>();
  EXPECT_GE(identifier.size(), 7u);
  // Only the ending is fixed: "recurva" has 7 characters, and whatever stands before them is left
  // open.
  EXPECT_EQ(identifier.substr(identifier.size() - 7), "recurva");
  EXPECT_EQ(json.at("version").at("major"), 1);
  EXPECT_EQ(json.at("version").at("minor"), 0);
  EXPECT_EQ(json.at("label"), "Recurva");
  EXPECT_EQ(json.at("group"), "velmoro");
  ASSERT_EQ(json.at("contexts").size(), 1u);
  EXPECT_EQ(json.at("contexts")[0], "OfxImageEffectContextFilter");
  ASSERT_EQ(json.at("depths").size(), 3u);
  EXPECT_EQ(json.at("depths")[0], "OfxBitDepthByte");
  EXPECT_EQ(json.at("depths")[1], "OfxBitDepthShort");
  EXPECT_EQ(json.at("depths")[2], "OfxBitDepthFloat");
  const Json& clips = json.at("clips");
  ASSERT_EQ(clips.size(), 2u);
  // The clips are expected in this order, the input before the output.
  const char* names[] = {"Source", "Output"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(clips[i].at("name"), names[i]);
    ASSERT_EQ(clips[i].at("components").size(), 2u);
    EXPECT_EQ(clips[i].at("components")[0], "OfxImageComponentRGBA");
    EXPECT_EQ(clips[i].at("components")[1], "OfxImageComponentAlpha");
    EXPECT_EQ(clips[i].at("optional"), false);
  }
}

TEST(InfoText, SameParametersInOrder) {
  TempFolder folder;
  const CommandResult result = runRecurva({"info"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::size_t at = 0;
  for (const ExpectedParam& param : kParams) {
    // The line break and two spaces before the name, with two more after it, tie the match to the
    // start of a parameter's line, so a name mentioned inside some other text does not count.
    // Searching from the previous match makes a parameter listed too early count as missing.
    const std::size_t found = result.out.find(std::string("\n  ") + param.name + "  ", at);
    ASSERT_NE(found, std::string::npos) << param.name << " missing or out of order";
    at = found;
  }
}

// The help wraps long texts; a text is found whatever the line breaks.
std::string collapsedSpaces(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n';
    // A space is dropped when the output already ends in one, so "large\n    is" becomes "large
    // is". A run at the very start still leaves one space.
    if (space && !out.empty() && out.back() == ' ') continue;
    out += space ? ' ' : c;
  }
  return out;
}

TEST(RenderHelp, OptionsComeFromThePluginsDescription) {
  TempFolder folder;
  const CommandResult result = runRecurva({"render", "--help"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  for (const ExpectedParam& param : kParams) {
    // The space after the option keeps a longer option that begins with the same letters from
    // matching.
    EXPECT_NE(result.out.find(std::string("  ") + param.option + " "), std::string::npos)
        << param.option;
  }
  const std::string text = collapsedSpaces(result.out);
  EXPECT_NE(text.find(kDepthHint), std::string::npos) << "the plug-in's hint is kept";
  // The choice is shown by its short spellings, in the order of its options.
  EXPECT_NE(text.find("front|back"), std::string::npos);
  EXPECT_NE(text.find("centre of the source"), std::string::npos);
}

}  // namespace
}  // namespace cli_test
