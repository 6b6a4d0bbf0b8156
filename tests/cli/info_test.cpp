// `recurva info --json` tells what the plug-in declared; here against the effect's published
// parameter table, written out as the expectation.
#include <gtest/gtest.h>

#include <cfloat>

#include "json_reader.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

struct ExpectedParam {
  const char* name;
  const char* type;
  const char* label;
  std::vector<double> defaultValue;
  std::vector<double> displayMin;  // empty: the full range of the type
  std::vector<double> displayMax;
  const char* doubleType;  // empty for non-doubles
  const char* option;
};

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

const char* const kDepthHint =
    "If the image seems to be clipped, try to change this, will impact performance if the "
    "difference between Max Depth and Min Depth is large";

class InfoJson : public testing::Test {
 protected:
  void SetUp() override {
    const CommandResult result = runRecurva({"info", "--json"}, folder.path().string());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    json = parseJson(result.out);
  }

  TempFolder folder;
  Json json;
};

TEST_F(InfoJson, ListsTheElevenParametersWithTheirNamesDefaultsAndRanges) {
  const Json& params = json["parameters"];
  ASSERT_EQ(params.array.size(), std::size(kParams));
  for (std::size_t i = 0; i < std::size(kParams); ++i) {
    const ExpectedParam& expected = kParams[i];
    const Json& param = params[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(param["name"].string, expected.name);
    EXPECT_EQ(param["type"].string, expected.type);
    EXPECT_EQ(param["label"].string, expected.label);
    EXPECT_EQ(param["default"].numbers(), expected.defaultValue);
    if (!expected.displayMin.empty()) {
      EXPECT_EQ(param["displayMin"].numbers(), expected.displayMin);
      EXPECT_EQ(param["displayMax"].numbers(), expected.displayMax);
    }
    if (*expected.doubleType) {
      EXPECT_EQ(param["doubleType"].string, expected.doubleType);
    }
    EXPECT_EQ(param["option"].string, expected.option);
  }
}

TEST_F(InfoJson, HintsAndChoiceOptionsAsDeclared) {
  const Json& params = json["parameters"];
  EXPECT_EQ(params[0]["hint"].string,
            "Where we puts the scaled version, on the back or on the front");
  EXPECT_EQ(params[1]["hint"].string,
            "How many spin we need, 0: no spin, +: counter-clockwise, -: clockwise");
  EXPECT_EQ(params[9]["hint"].string, kDepthHint);
  EXPECT_EQ(params[10]["hint"].string, kDepthHint);
  const Json& options = params[0]["options"];
  ASSERT_EQ(options.array.size(), 2u);
  EXPECT_EQ(options[0]["text"].string, "On Front");
  EXPECT_EQ(options[0]["label"].string, "The scaled version is on the front");
  EXPECT_EQ(options[0]["enum"].string, "onFront");
  EXPECT_EQ(options[1]["text"].string, "On Back");
  EXPECT_EQ(options[1]["enum"].string, "onBack");
}

TEST_F(InfoJson, TheEffectAndItsClips) {
  const std::string identifier = json["identifier"].string;
  EXPECT_GE(identifier.size(), 7u);
  EXPECT_EQ(identifier.substr(identifier.size() - 7), "recurva");
  EXPECT_EQ(json["version"]["major"].number, 1);
  EXPECT_EQ(json["version"]["minor"].number, 0);
  EXPECT_EQ(json["label"].string, "Recurva");
  EXPECT_EQ(json["group"].string, "velmoro");
  ASSERT_EQ(json["contexts"].array.size(), 1u);
  EXPECT_EQ(json["contexts"][0].string, "OfxImageEffectContextFilter");
  ASSERT_EQ(json["depths"].array.size(), 3u);
  EXPECT_EQ(json["depths"][0].string, "OfxBitDepthByte");
  EXPECT_EQ(json["depths"][1].string, "OfxBitDepthShort");
  EXPECT_EQ(json["depths"][2].string, "OfxBitDepthFloat");
  const Json& clips = json["clips"];
  ASSERT_EQ(clips.array.size(), 2u);
  const char* names[] = {"Source", "Output"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(clips[i]["name"].string, names[i]);
    ASSERT_EQ(clips[i]["components"].array.size(), 2u);
    EXPECT_EQ(clips[i]["components"][0].string, "OfxImageComponentRGBA");
    EXPECT_EQ(clips[i]["components"][1].string, "OfxImageComponentAlpha");
    EXPECT_FALSE(clips[i]["optional"].boolean);
  }
}

TEST(InfoText, SameParametersInOrder) {
  TempFolder folder;
  const CommandResult result = runRecurva({"info"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::size_t at = 0;
  for (const ExpectedParam& param : kParams) {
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
    EXPECT_NE(result.out.find(std::string("  ") + param.option + " "), std::string::npos)
        << param.option;
  }
  const std::string text = collapsedSpaces(result.out);
  EXPECT_NE(text.find(kDepthHint), std::string::npos) << "the plug-in's hint is kept";
  EXPECT_NE(text.find("front|back"), std::string::npos);
  EXPECT_NE(text.find("centre of the source"), std::string::npos);
}

}  // namespace
}  // namespace cli_test
