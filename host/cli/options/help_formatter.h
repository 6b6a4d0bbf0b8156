#ifndef RECURVA_CLI_HELP_FORMATTER_H
#define RECURVA_CLI_HELP_FORMATTER_H

#include <CLI/CLI.hpp>
#include <string>

// The help as a person reads it: each option with the form of its value (never the parser's
// own type words, counts or checks), its text wrapped to the width of a terminal, the file
// arguments by their names.
namespace recurva::cli {

// The widest help line, in characters.
constexpr std::size_t kHelpWidth = 100;

// `text` wrapped at spaces into lines of at most `width` characters, each line after the first
// starting with `indent` spaces. Its own line breaks are kept.
std::string wrapText(const std::string& text, std::size_t width, std::size_t indent);

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();

  std::string make_option(const CLI::Option* option, bool positional) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_usage(const CLI::Option* option) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
};

}  // namespace recurva::cli

#endif
