// The help as a person reads it: no words of the argument parser, lines that fit a terminal,
// units and the meaning of each point said.
#include <gtest/gtest.h>

#include <sstream>

#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

struct Forbidden {
  const char* spelling;
  const char* why;
};

// Spellings CLI11 puts into a help of its own, each meaningless to a reader.
const Forbidden kForbidden[] = {
    {"files(", "the positional's count, as in files(1x)"},
    {"(1x)", "a count of values"},
    {"UINT", "a C type"},
    {"INT:", "a type with its check, as in INT:POSITIVE"},
    {"POSITIVE", "the name of a check"},
    {" in [", "a range check, as in UINT in [1 - 4096]"},
    {" - 4096]", "the range check of --threads"},
    {"TEXT", "the type of a string option"},
    {"FLOAT", "a C type"},
    {"REQUIRED", "the parser's mark of a required argument"},
    {"Positionals", "the parser's word for file arguments"},
    {"SUBCOMMAND", "the parser's word for a command"},
    {"Excludes:", "the parser's option relations"},
    {"Needs:", "the parser's option relations"},
    {"=1 ", "a default glued to the value form"},
    {"1.797", "the largest double, from an unbounded range"},
    {" - 65535]", "the range check of --port"},
};

// Asks for the top-level help and that of four subcommands, and searches each text for the
// forbidden spellings as case-sensitive substrings. Spaces and punctuation in a spelling count:
// "INT:" does not match the word PRINT without a colon.
TEST(Help, NoParserWordsAndEveryLineWithinOneHundredColumns) {
  TempFolder folder;
  const std::vector<std::vector<std::string>> helps = {{"--help"},
                                                       {"render", "--help"},
                                                       {"info", "--help"},
                                                       {"preview", "--help"},
                                                       {"join", "--help"}};
  for (const std::vector<std::string>& arguments : helps) {
    const CommandResult result = runRecurva(arguments, folder.path().string());
    const std::string asked = arguments.front();
    // A help that fails to run ends the test here; the checks below carry on after a failure, so
    // one run lists the forbidden words and long lines together.
    ASSERT_EQ(result.exitStatus, 0) << asked << ": " << result.err;
    for (const Forbidden& word : kForbidden) {
      EXPECT_EQ(result.out.find(word.spelling), std::string::npos)
          << asked << " shows '" << word.spelling << "' (" << word.why << ")";
    }
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
      // getline has dropped the newline, so the limit is for the text alone. size() counts bytes,
      // so a character outside ASCII uses up more than one.
      EXPECT_LE(line.size(), 100u) << asked << ": " << line;
    }
  }
}

// The line of an option and the lines of its wrapped text, up to the next option.
std::string entryOf(const std::string& help, const std::string& option) {
  // The line break and indent before the name skip mentions inside running text, and the space
  // after it keeps a longer option with the same beginning from matching.
  const std::size_t start = help.find("\n  " + option + " ");
  if (start == std::string::npos) return "";
  // Searching from start itself would find this same entry again and give an empty text. The last
  // option has no successor, so its entry runs to the end of the help.
  const std::size_t end = help.find("\n  --", start + 1);
  return help.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Help, UnitsAndWhichPointIsWhere) {
  TempFolder folder;
  const CommandResult result = runRecurva({"render", "--help"}, folder.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const struct {
    const char* option;
    const char* says;
  } cases[] = {
      {"--radius", "PIXELS"},
      {"--radius", "canonical pixels"},
      {"--zoom", "PERIODS"},
      {"--evolution", "PERIODS"},
      {"--rotation", "TURNS"},
      {"--rotation", "not degrees"},
      {"--center", "source"},
      {"--position", "output"},
      {"--center", "bottom-left"},
      {"--position", "bottom-left"},
      {"--loop", "N"},
      {"--threads", "1 to 4096"},
  };
  for (const auto& c : cases) {
    const std::string entry = entryOf(result.out, c.option);
    // entryOf returns an empty text for an option it cannot find, which is reported here as
    // missing, not as wrong wording.
    ASSERT_FALSE(entry.empty()) << c.option << " is missing";
    EXPECT_NE(entry.find(c.says), std::string::npos) << c.option << ": " << entry;
  }
  // The table shows what an entry must say; this checks what it must not, since the output is
  // where --position lies.
  EXPECT_EQ(entryOf(result.out, "--center").find("output"), std::string::npos)
      << "--center is the point in the source";
}

}  // namespace
}  // namespace cli_test
