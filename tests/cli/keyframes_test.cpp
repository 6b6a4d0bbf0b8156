/*
 * Checks how the text of a parameter option becomes either one constant or a list of keys sorted
 * by time. One table pairs accepted texts with the expected result, a second lists texts that must
 * raise a CliError, and both go through parseSetting with readNumber as the reader of single
 * values. Two further tests cover the range of readWholeNumber and a custom reader that maps names
 * to numbers.
 */
#include "options/keyframes.h"

#include <gtest/gtest.h>

#include "base/cli_error.h"

namespace recurva::cli {
namespace {

// A row fills either `constant` or `keys`, never both: a text with times leaves the constant
// empty, and a plain value leaves the keys empty.
struct KeyCase {
  const char* text;
  int dimension;
  std::vector<double> constant;
  std::vector<Keyframe> keys;
  const char* guards;
};

// Times and values are compared exactly, without a tolerance, so expected numbers must be the very
// doubles the text reads as.
bool operator==(const Keyframe& a, const Keyframe& b) {
  return a.time == b.time && a.value == b.value;
}

// GoogleTest finds this by argument type and shows the option text in place of a dump of the
// struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.text; }

class ParsesSetting : public testing::TestWithParam<KeyCase> {};

TEST_P(ParsesSetting, AsWritten) {
  const KeyCase& c = GetParam();
  const ParamSetting setting = parseSetting(c.text, c.dimension, readNumber, "a number", "--x");
  EXPECT_EQ(setting.constant, c.constant) << c.guards;
  // Fatal on purpose: the loop below indexes setting.keys by the expected count and would run past
  // the end of a shorter list.
  ASSERT_EQ(setting.keys.size(), c.keys.size()) << c.guards;
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    EXPECT_TRUE(setting.keys[i] == c.keys[i]) << c.guards << ", key " << i;
  }
  EXPECT_EQ(setting.animated(), !c.keys.empty());
}

// The dimension decides what a comma means. In 1D, "1:0,48:1" is two keys; in 2D,
// "1:100,200;48:300,200" uses commas inside each value, so only the semicolon parts the keys.
INSTANTIATE_TEST_SUITE_P(
    Keyframes, ParsesSetting,
    testing::Values(
        KeyCase{"0.5", 1, {0.5}, {}, "a plain value is a constant"},
        KeyCase{"-2", 1, {-2.0}, {}, "a leading minus is a sign, not a separator"},
        KeyCase{"1e-3", 1, {0.001}, {}, "exponent notation"},
        KeyCase{"1:0,48:1", 1, {}, {{1, {0}}, {48, {1}}}, "commas separate scalar keys"},
        KeyCase{"1:0;48:1", 1, {}, {{1, {0}}, {48, {1}}}, "so do semicolons"},
        KeyCase{"48:1,1:0", 1, {}, {{1, {0}}, {48, {1}}}, "keys come sorted by time"},
        KeyCase{" 1 : 0 , 48 : 1 ", 1, {}, {{1, {0}}, {48, {1}}}, "spaces are ignored"},
        KeyCase{"-1:-0.5,2.5:3", 1, {}, {{-1, {-0.5}}, {2.5, {3}}}, "negative and fractional"},
        KeyCase{"7:2", 1, {}, {{7, {2}}}, "one key is still animation"},
        KeyCase{"100,200", 2, {100, 200}, {}, "a 2D constant"},
        KeyCase{"-1.5, 2", 2, {-1.5, 2}, {}, "a 2D constant with a space"},
        KeyCase{"1:100,200;48:300,200",
                2,
                {},
                {{1, {100, 200}}, {48, {300, 200}}},
                "2D keys separated by semicolons"}));

struct BadCase {
  const char* text;
  int dimension;
  const char* guards;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.text; }

class RejectsSetting : public testing::TestWithParam<BadCase> {};

TEST_P(RejectsSetting, NamingTheOptionAndTheText) {
  const BadCase& c = GetParam();
  try {
    parseSetting(c.text, c.dimension, readNumber, "a number", "--evolution");
    // Reached only if nothing was thrown. FAIL records the failure and returns, so the handler
    // below sees only the parser's own error.
    FAIL() << c.guards << ": '" << c.text << "' was accepted";
  } catch (const CliError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("--evolution"), std::string::npos) << message;
    // The whole text must appear in quotes, not just the faulty piece; for the empty text this
    // looks for ''.
    EXPECT_NE(message.find(std::string("'") + c.text + "'"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(error.exitStatus(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keyframes, RejectsSetting,
    testing::Values(
        BadCase{"", 1, "empty text"}, BadCase{"abc", 1, "a word"},
        BadCase{"1.5x", 1, "trailing garbage"}, BadCase{"nan", 1, "strtod would take nan"},
        BadCase{"inf", 1, "strtod would take infinity"},
        BadCase{"0x10", 1, "strtod would take hexadecimal"}, BadCase{"1e999", 1, "out of range"},
        BadCase{"0.5,0.7", 1, "two values without times"},
        BadCase{"1:", 1, "a key without a value"}, BadCase{":1", 1, "a key without a time"},
        BadCase{"1:0,,2:1", 1, "an empty key"}, BadCase{"1:0,", 1, "a trailing separator"},
        BadCase{"1:0,2", 1, "a key mixed with a plain value"},
        BadCase{"1:0,1:1", 1, "two keys at one time"}, BadCase{"1:2:3", 1, "two colons"},
        BadCase{"100", 2, "a 2D value needs two numbers"}, BadCase{"1,2,3", 2, "or exactly two"},
        BadCase{"1:100;2:3,4", 2, "a 2D key with one number"},
        BadCase{"1:100,200,48:300,200", 2, "2D keys separated by commas"}));

TEST(ReadWholeNumber, TakesOnlyIntegersInRange) {
  EXPECT_EQ(readWholeNumber("3"), 3.0);
  EXPECT_EQ(readWholeNumber("-10"), -10.0);
  // Whole is judged by value, not spelling: 1e1 is 10 and passes, while 1.5 has a fraction and
  // gives nothing.
  EXPECT_EQ(readWholeNumber("1e1"), 10.0);
  EXPECT_FALSE(readWholeNumber("1.5"));
  EXPECT_FALSE(readWholeNumber("3000000000"));
  // Both ends of an OpenFX integer parameter's range, and one past each.
  EXPECT_EQ(readWholeNumber("-2147483648"), -2147483648.0);
  EXPECT_EQ(readWholeNumber("2147483647"), 2147483647.0);
  // A double holds these neighbouring integers exactly, so one past the end is not rounded back
  // into range.
  EXPECT_FALSE(readWholeNumber("-2147483649"));
  EXPECT_FALSE(readWholeNumber("2147483648"));
  EXPECT_FALSE(readWholeNumber("three"));
}

TEST(ParseSetting, HandsEachNumberToTheValueReader) {
  // A choice reads option names: each value passes through the reader, 2D values per number.
  const ValueReader frontOrBack = [](const std::string& text) -> std::optional<double> {
    if (text == "front") return 0.0;
    if (text == "back") return 1.0;
    return std::nullopt;
  };
  const ParamSetting keys =
      parseSetting("1:back, 10:front", 1, frontOrBack, "front or back", "--l");
  ASSERT_EQ(keys.keys.size(), 2u);
  EXPECT_EQ(keys.keys[0].value, std::vector<double>{1.0});
  EXPECT_EQ(keys.keys[1].value, std::vector<double>{0.0});
  EXPECT_THROW(parseSetting("1:side", 1, frontOrBack, "front or back", "--l"), CliError);
  // Without a colon the text is a constant, but it still passes through the reader, which knows
  // only the two names and so refuses "1".
  EXPECT_THROW(parseSetting("1", 1, frontOrBack, "front or back", "--l"), CliError);
}

}  // namespace
}  // namespace recurva::cli
