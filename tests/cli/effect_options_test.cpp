// Options and `info` made from a plug-in's description. The description here is made up on
// purpose, unlike Recurva's, so that nothing passes by knowing Recurva's parameters.
#include "options/effect_options.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/cli_error.h"
#include "commands/info.h"

namespace recurva::cli {
namespace {

// Builds a small effect description by hand and checks what the option layer and the two `info`
// writers make of it. param() fills the fields that the parameters share, madeUpEffect() adds the
// rest, and MadeUpCommand turns the result into options on a CLI11 command, so that a test can
// hand in arguments and read back typed settings. The help and `info` tests take the description
// directly, with no command. Several tests reach parameters by their position in effect.params, so
// that order is shared between them.
ParamDescription param(std::string name, std::string type, int dimension, bool whole,
                       std::vector<double> defaults) {
  ParamDescription p;
  p.name = std::move(name);
  p.type = std::move(type);
  p.label = "Label of " + p.name;
  p.dimension = dimension;
  p.wholeNumbers = whole;
  p.defaultValue = std::move(defaults);
  return p;
}

EffectDescription madeUpEffect() {
  EffectDescription effect;
  effect.identifier = "org.example.madeup";
  effect.versionMajor = 3;
  effect.versionMinor = 7;
  effect.label = "Made Up";
  effect.group = "tests";
  effect.contexts = {"OfxImageEffectContextFilter"};
  effect.depths = {"OfxBitDepthFloat"};
  effect.clips = {{"Source", {"OfxImageComponentRGBA"}, false},
                  {"Output", {"OfxImageComponentRGBA"}, false}};

  ParamDescription gain = param("gainLevel", "OfxParamTypeDouble", 1, false, {0.25});
  // The quotes and the line break serve two tests: help must turn the break into a space, while
  // JSON must escape both and give the hint back unchanged.
  gain.hint = "How \"loud\"\nit is";
  gain.displayMin = {0.0};
  gain.displayMax = {2.0};
  gain.doubleType = "OfxParamDoubleTypeScale";
  // The default of a choice is the index of an option, so 1 means "Best Mode", and help prints it
  // as "default best".
  ParamDescription mode = param("mode", "OfxParamTypeChoice", 1, true, {1});
  mode.hint = "Which way";
  // Both labels hold the word "Mode", so "fast" or "best" picks one option while "mode" alone is
  // ambiguous. The third string is the enum name, accepted as a spelling too.
  mode.options = {{"Fast Mode", "Quick and rough", "fastMode"},
                  {"Best Mode", "Slow and careful", "bestMode"}};
  ParamDescription count = param("count", "OfxParamTypeInteger", 1, true, {3});
  count.displayMin = {1};
  count.displayMax = {9};
  ParamDescription anchor = param("anchor", "OfxParamTypeDouble2D", 2, false, {0, 0});
  anchor.doubleType = "OfxParamDoubleTypeXYAbsolute";
  // Bounds this wide amount to no range: help leaves them out, though JSON still writes them.
  anchor.displayMin = {-1e308, -1e308};
  anchor.displayMax = {1e308, 1e308};
  // Shares its type and dimension with anchor, so neither of those can tell a size from a
  // position; doubleType is what differs.
  ParamDescription size = param("size", "OfxParamTypeDouble2D", 2, false, {4, 5});
  size.doubleType = "OfxParamDoubleTypeXY";
  ParamDescription scale = param("scale", "OfxParamTypeDouble", 1, false, {1});
  // With no dimension and no default, a page gets an empty option name, and JSON gives null for
  // its default.
  ParamDescription page = param("controls", "OfxParamTypePage", 0, false, {});
  // Tests index this list: 0 is gain, 1 mode, 2 count, 3 anchor, 4 size, 5 scale, 6 the page. A
  // parameter put in the middle would shift those numbers.
  effect.params = {gain, mode, count, anchor, size, scale, page};
  return effect;
}

// A render command with one option of its own that a parameter name collides with.
struct MadeUpCommand {
  MadeUpCommand() : effect(madeUpEffect()) {
    // Has to come before EffectOptions is built: the name is then taken, and the parameter "scale"
    // must give way and become --param-scale.
    command.add_option("--scale", ownScale);
    options = std::make_unique<EffectOptions>(effect, &command);
  }

  // Takes the list by value because it is turned round in place: {"--mode", "fast"} becomes
  // {"fast", "--mode"}. The settings are read only after the parse.
  std::vector<EffectOptions::Given> parse(std::vector<std::string> arguments) {
    std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
    command.parse(arguments);
    return options->given();
  }

  // Members are built in this order and destroyed in reverse, so options goes before the command
  // and the description it was made from.
  EffectDescription effect;
  CLI::App command{"test"};
  double ownScale = 0.0;
  std::unique_ptr<EffectOptions> options;
};

TEST(EffectOptions, NamedAfterTheParametersInKebabCase) {
  MadeUpCommand made;
  const auto& options = made.options;
  auto& command = made.command;
  EXPECT_EQ(options->optionOf("gainLevel"), "--gain-level");
  EXPECT_EQ(options->optionOf("mode"), "--mode");
  EXPECT_EQ(options->optionOf("anchor"), "--anchor");
  EXPECT_EQ(options->optionOf("scale"), "--param-scale") << "the command's own --scale stays";
  EXPECT_EQ(options->optionOf("controls"), "") << "a page has no value";
  // optionOf() alone would show only the name; this shows that CLI11 knows the option.
  EXPECT_NE(command.get_option_no_throw("--gain-level"), nullptr);
}

TEST(EffectOptions, ValuesParsedByTheParametersTypeInTheirOrder) {
  MadeUpCommand made;
  // The parameters are given in the reverse of the description's order, so results in the
  // description's order cannot come from the command line. Keys of a single number may be
  // separated by a comma or a semicolon: "1:4,5:6" is 4 at time 1 and 6 at time 5.
  const auto given = made.parse({"--param-scale", "0.5", "--anchor", "10,-20", "--count", "1:4,5:6",
                                 "--mode", "fast", "--gain-level", "1:0;10:2", "--scale", "0.25"});
  // One entry for each parameter given; size was left out and takes no place in the list.
  ASSERT_EQ(given.size(), 5u);
  EXPECT_EQ(given[0].param->name, "gainLevel");
  ASSERT_EQ(given[0].setting.keys.size(), 2u);
  EXPECT_EQ(given[0].setting.keys[1].time, 10.0);
  EXPECT_EQ(given[0].setting.keys[1].value, std::vector<double>{2.0});
  EXPECT_EQ(given[1].param->name, "mode");
  EXPECT_EQ(given[1].setting.constant, std::vector<double>{0.0}) << "'fast' is option 0";
  EXPECT_EQ(given[2].setting.keys[0].value, std::vector<double>{4.0});
  EXPECT_EQ(given[3].setting.constant, (std::vector<double>{10.0, -20.0}));
  EXPECT_EQ(given[4].param->name, "scale");
  // The two scales get different values, 0.5 for the parameter and 0.25 for the command, so a
  // mix-up would fail here or on the next line.
  EXPECT_EQ(given[4].setting.constant, std::vector<double>{0.5});
  EXPECT_EQ(made.ownScale, 0.25);
}

TEST(EffectOptions, ChoicesAnswerToEverySpelling) {
  // In turn: the word that sets the option apart, the same in capitals, the label in kebab case,
  // the enum name and the index.
  for (const char* spelling : {"best", "BEST", "best-mode", "bestMode", "1"}) {
    MadeUpCommand fresh;
    const auto given = fresh.parse({"--mode", spelling});
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].setting.constant, std::vector<double>{1.0}) << spelling;
  }
}

TEST(EffectOptions, BadValuesNameTheOption) {
  const std::pair<const char*, const char*> cases[] = {
      {"--count", "2.5"},     // whole numbers only
      {"--mode", "medium"},   // no such option
      {"--mode", "mode"},     // a word both options have
      {"--anchor", "10"},     // two numbers
      {"--gain-level", "x"},  // not a number
  };
  for (const auto& [option, value] : cases) {
    MadeUpCommand fresh;
    try {
      fresh.parse({option, value});
      // FAIL() records the failure and returns from the test, so the cases after it are not tried.
      FAIL() << option << " " << value << " was accepted";
    } catch (const CliError& error) {
      EXPECT_NE(std::string(error.what()).find(option), std::string::npos) << error.what();
      EXPECT_EQ(error.exitStatus(), 2);
    }
  }
}

TEST(OptionHelp, FromHintDefaultAndDisplayRange) {
  const EffectDescription effect = madeUpEffect();
  const std::string gain = optionHelp(effect.params[0]);
  EXPECT_NE(gain.find("How \"loud\" it is"), std::string::npos) << gain;
  EXPECT_NE(gain.find("default 0.25"), std::string::npos) << gain;
  EXPECT_NE(gain.find("usual range 0 to 2"), std::string::npos) << gain;
  EXPECT_EQ(gain.find('\n'), std::string::npos) << "help lines are one line";

  const std::string mode = optionHelp(effect.params[1]);
  EXPECT_NE(mode.find("fast: Quick and rough"), std::string::npos) << mode;
  EXPECT_NE(mode.find("default best"), std::string::npos) << mode;

  const std::string anchor = optionHelp(effect.params[3]);
  // A canonical position gets a default in words as well as the effect's own numbers.
  EXPECT_NE(anchor.find("centre of the source"), std::string::npos) << anchor;
  EXPECT_NE(anchor.find("(0,0)"), std::string::npos) << "the effect's own default is told";
  EXPECT_EQ(anchor.find("range"), std::string::npos) << "a full-range position has no slider";

  EXPECT_TRUE(isCanonicalPosition(effect.params[3]));
  EXPECT_FALSE(isCanonicalPosition(effect.params[4])) << "a relative XY size is not a position";
  EXPECT_NE(optionHelp(effect.params[4]).find("default 4,5"), std::string::npos);
}

TEST(Info, JsonHoldsTheDescriptionInOrder) {
  const EffectDescription effect = madeUpEffect();
  // Takes the place of EffectOptions::optionOf, without the kebab case. The empty string for the
  // page is what must come out as null.
  const auto optionOf = [](const std::string& name) {
    return name == "controls" ? std::string() : "--" + name;
  };
  const std::string text = infoJson(effect, optionOf);
  // parse() throws on malformed text, so invalid JSON fails the test before any value is compared.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(json.at("identifier"), "org.example.madeup");
  EXPECT_EQ(json.at("version").at("major"), 3);
  EXPECT_EQ(json.at("version").at("minor"), 7);
  EXPECT_EQ(json.at("label"), "Made Up");
  EXPECT_EQ(json.at("group"), "tests");
  EXPECT_EQ(json.at("contexts").at(0), "OfxImageEffectContextFilter");
  EXPECT_EQ(json.at("depths").at(0), "OfxBitDepthFloat");
  EXPECT_EQ(json.at("clips").at(1).at("name"), "Output");
  EXPECT_EQ(json.at("clips").at(1).at("components").at(0), "OfxImageComponentRGBA");

  const nlohmann::ordered_json& params = json.at("parameters");
  // Must stop the test on a mismatch, as the loop indexes both lists with one counter.
  ASSERT_EQ(params.size(), effect.params.size());
  for (std::size_t i = 0; i < effect.params.size(); ++i) {
    EXPECT_EQ(params[i].at("name"), effect.params[i].name);
    EXPECT_EQ(params[i].at("type"), effect.params[i].type);
    EXPECT_EQ(params[i].at("label"), effect.params[i].label);
    EXPECT_EQ(params[i].at("hint"), effect.params[i].hint);
  }
  // A parameter of one dimension has a bare number here; anchor, with two, has an array.
  EXPECT_EQ(params[0].at("default"), 0.25);
  EXPECT_EQ(params[0].at("displayMax"), 2.0);
  EXPECT_EQ(params[0].at("doubleType"), "OfxParamDoubleTypeScale");
  EXPECT_EQ(params[1].at("options").at(1).at("text"), "Best Mode");
  EXPECT_EQ(params[1].at("options").at(1).at("enum"), "bestMode");
  EXPECT_EQ(params[3].at("default"), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(params[3].at("displayMin"), (std::vector<double>{-1e308, -1e308}));
  EXPECT_TRUE(params[6].at("default").is_null());
  EXPECT_TRUE(params[6].at("option").is_null());
  EXPECT_EQ(params[2].at("option"), "--count");

  // The text itself: two-space indentation, whole numbers without a fraction, escapes.
  EXPECT_EQ(text.substr(0, 40), "{\n  \"identifier\": \"org.example.madeup\",\n");
  EXPECT_NE(text.find("\"displayMax\": 9,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"hint\": \"How \\\"loud\\\"\\nit is\""), std::string::npos) << text;
  // Eight spaces are four levels of two: the top object, the parameter list, the parameter and its
  // array.
  EXPECT_NE(text.find("\"displayMin\": [\n        -1e+308,\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST(Info, JsonStaysValidWhateverBytesThePluginGives) {
  EffectDescription effect = madeUpEffect();
  effect.label = "bad \xff byte";
  // The explicit length keeps the NUL and what follows it; without it the string would end at
  // "nul".
  effect.params[0].hint = std::string("nul\0 and \x1f", 10);
  // The product overflows a double to infinity, which JSON has no number for.
  effect.params[0].displayMax = {1e300 * 1e300};
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(
      infoJson(effect, [](const std::string&) { return std::string(); }));
  EXPECT_EQ(json.at("label"), "bad \xef\xbf\xbd byte") << "U+FFFD for the bad byte";
  EXPECT_EQ(json.at("parameters").at(0).at("hint"), std::string("nul\0 and \x1f", 10));
  EXPECT_TRUE(json.at("parameters").at(0).at("displayMax").is_null()) << "infinity";
}

TEST(Info, TextListsEveryParameterInOrder) {
  const EffectDescription effect = madeUpEffect();
  const std::string text = infoText(effect, [](const std::string&) { return std::string(); });
  std::size_t at = 0;
  for (const ParamDescription& p : effect.params) {
    // Each search starts where the last match began, so a parameter listed too early is not found.
    // The line break and indentation in front keep a name from matching in the middle of a line.
    const std::size_t found = text.find("\n  " + p.name + "  " + p.type, at);
    ASSERT_NE(found, std::string::npos) << p.name << " missing or out of order";
    at = found;
  }
  EXPECT_NE(text.find("display range 1 to 9"), std::string::npos);
  EXPECT_NE(text.find("org.example.madeup"), std::string::npos);
  EXPECT_NE(text.find("3.7"), std::string::npos);
}

}  // namespace
}  // namespace recurva::cli
