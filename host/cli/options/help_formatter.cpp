/*
 * Lays out the help text by overriding the hooks that CLI11 calls while it prints an application's
 * help. Option and subcommand rows both go through lineOf, which puts the name at the left and
 * hands the text to wrapText for the column beside it. Descriptions and footers go to wrapText
 * directly, at full width and without indent. The constructor sets the column width and headings
 * that the base class uses for the parts not overridden here.
 */
#include "help_formatter.h"

namespace recurva::cli {

namespace {

// Where the text of an option starts; longer names put it on the next line.
constexpr std::size_t kTextColumn = 30;

// The two added to the length keep a gap of at least two spaces before the text. A name of 26
// characters makes a line of 28 and still fits before column 30; one of 27 sends its text to the
// next line.
std::string lineOf(const std::string& name, const std::string& text) {
  std::string line = "  " + name;
  if (text.empty()) return line + "\n";
  if (line.size() + 2 > kTextColumn) {
    line += "\n" + std::string(kTextColumn, ' ');
  } else {
    line += std::string(kTextColumn - line.size(), ' ');
  }
  return line + wrapText(text, kHelpWidth - kTextColumn, kTextColumn) + "\n";
}

}  // namespace

// Fills lines greedily, word by word. Runs of spaces collapse to one, and a word longer than
// `width` stays whole on a line of its own. `lineLength` leaves out the indent, so a full line
// measures `indent` plus `width`.
std::string wrapText(const std::string& text, std::size_t width, std::size_t indent) {
  std::string out;
  std::size_t lineLength = 0;
  std::size_t start = 0;
  const auto newLine = [&] {
    out += "\n" + std::string(indent, ' ');
    lineLength = 0;
  };
  while (start < text.size()) {
    if (text[start] == '\n') {
      newLine();
      ++start;
      continue;
    }
    if (text[start] == ' ') {
      ++start;
      continue;
    }
    const std::size_t end = text.find_first_of(" \n", start);
    const std::string word = text.substr(start, end == std::string::npos ? end : end - start);
    // Without the first test, an overlong word at the start of a line would put an empty line
    // before itself.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) newLine();
    if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    // Stops on the separator, not past it, so that a line break there is still seen by the next
    // round.
    start = end == std::string::npos ? text.size() : end;
  }
  return out;
}

HelpFormatter::HelpFormatter() {
  column_width(kTextColumn);
  label("Positionals", "Files");
  label("SUBCOMMAND", "COMMAND");
  label("Subcommands", "Commands");
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool positional) const {
  const std::string name = positional ? option->get_type_name()
                                      : make_option_name(option, false) + make_option_opts(option);
  return lineOf(name, make_option_desc(option));
}

// Only the form of the value: "--scale FACTOR", "--spin WHOLE|KEYS".
std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  // An expected maximum of zero marks a flag, which has no value to show.
  if (option->get_positional() || option->get_expected_max() == 0) return "";
  return " " + option->get_type_name();
}

// The file arguments by their names: "INPUT OUTPUT".
std::string HelpFormatter::make_option_usage(const CLI::Option* option) const {
  return option->get_type_name();
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string text = app->get_description();
  return text.empty() ? "" : wrapText(text, kHelpWidth, 0) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string text = app->get_footer();
  return text.empty() ? "" : wrapText(text, kHelpWidth, 0) + "\n";
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return lineOf(sub->get_name(), sub->get_description());
}

}  // namespace recurva::cli
