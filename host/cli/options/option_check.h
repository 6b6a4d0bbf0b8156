#ifndef RECURVA_CLI_OPTION_CHECK_H
#define RECURVA_CLI_OPTION_CHECK_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

// Checks made on the command line's words before CLI11 parses them, so that a fault is named
// for what it is. CLI11 alone takes an unknown option before the file names for a file and
// complains about the number of files; here every word that looks like an option is looked up,
// wherever it stands.
namespace recurva::cli {

// The number of single-character edits (insert, delete, replace, swap of neighbours) that
// turn `a` into `b`.
int editDistance(const std::string& a, const std::string& b);

// The known spelling nearest to `word` ("--rato" -> "--ratio", "-spin" -> "--spin"), if one is
// near enough to be what was meant. Dashes do not count in the comparison.
std::optional<std::string> nearestName(const std::string& word,
                                       const std::vector<std::string>& names);

// Throws CliError (usage) for the first word of `arguments` (argv without the program) that
// looks like an option but is none of `app`'s or of the command's it names: "unknown option
// --rato; did you mean --ratio?"; also for an option without its value or with an empty one,
// and one given twice.
// Values of options that take one are skipped, so "--zoom -0.5" passes; after "--" nothing is
// checked.
void checkOptionsKnown(const CLI::App& app, const std::vector<std::string>& arguments);

// A CLI11 check of a whole number from `least` to `most`: the message says which numbers are
// wanted, in plain words ("0 is not a frame count from 1 to 1000000"); `what` names them.
CLI::Validator wholeNumberFrom(long long least, long long most, const std::string& what);

// A CLI11 check that the text is a number; `what` says which ("a render scale above 0 and at
// most 1"). The range itself is checked with the other options.
CLI::Validator numberCheck(const std::string& what);

}  // namespace recurva::cli

#endif
