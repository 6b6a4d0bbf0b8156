/*
 * Walks the raw words of the command line ahead of CLI11 and throws a usage error at the first bad
 * option. checkOptionsKnown looks up each word shaped like an option, first in the command found
 * so far and then in the application, and steps over the values that options take. For an unknown
 * one it gathers the known spellings and lets nearestName, built on editDistance, suggest a
 * replacement. The two validators at the end are separate: they wrap the number readers of the
 * keyframe parser as CLI11 checks.
 */
#include "option_check.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/cli_error.h"
#include "keyframes.h"

namespace recurva::cli {

namespace {

// A word made of dashes alone gives an empty text.
std::string withoutDashes(const std::string& word) {
  const std::size_t start = word.find_first_not_of('-');
  return start == std::string::npos ? "" : word.substr(start);
}

// "-5", "-0.25", "-1:0,48:1", "-5,10": values, not options.
bool looksLikeNumber(const std::string& word) {
  return word.size() > 1 && word[0] == '-' &&
         (std::isdigit(static_cast<unsigned char>(word[1])) != 0 || word[1] == '.');
}

// A lone "-", the "--" marker and negative numbers do not count as options.
bool looksLikeOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && word != "--" && !looksLikeNumber(word);
}

// Every spelling of the options of `command`, dashes included ("-h", "--help", "--ratio").
std::vector<std::string> spellingsOf(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// Positionals are passed over, so a dashed word cannot match the name of a file argument.
const CLI::Option* findOption(const CLI::App& command, const std::string& name) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->nonpositional() && option->check_name(name)) return option;
  }
  return nullptr;
}

}  // namespace

int editDistance(const std::string& a, const std::string& b) {
  // Optimal string alignment: Levenshtein plus the swap of two neighbours, a common slip.
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  // The first column and row are the distances to and from an empty text: `i` deletions or `j`
  // insertions.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs one edit here, where two replacements would cost two: "raito"
      // is one step from "ratio".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::optional<std::string> nearestName(const std::string& word,
                                       const std::vector<std::string>& names) {
  const std::string bare = withoutDashes(word);
  std::optional<std::string> nearest;
  int nearestDistance = 0;
  for (const std::string& name : names) {
    const std::string candidate = withoutDashes(name);
    if (candidate.size() < 2) continue;  // "-h" is near every short word
    const int distance = editDistance(bare, candidate);
    // On equal distances the earlier name stays, so the order of `names` decides ties.
    if (!nearest || distance < nearestDistance) {
      nearest = name;
      nearestDistance = distance;
    }
  }
  // Near enough: a slip or two, fewer in short names, where two edits make another word.
  const int allowed = std::max(1, static_cast<int>(bare.size()) / 3);
  // "--rato" has four letters, so one edit is allowed, and "--ratio" is one insertion away. Nine
  // letters allow three edits.
  if (!nearest || nearestDistance > allowed) return std::nullopt;
  return nearest;
}

// `command` stays null until a plain word names a subcommand, so options before it are looked up
// in the application alone. `given` counts the uses of each option that takes a value.
void checkOptionsKnown(const CLI::App& app, const std::vector<std::string>& arguments) {
  const CLI::App* command = nullptr;
  std::map<const CLI::Option*, int> given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--") return;
    if (!looksLikeOption(word)) {
      if (command == nullptr) {
        // The empty filter asks CLI11 for all subcommands; the overload without arguments lists
        // those already parsed, and nothing is parsed yet.
        for (const CLI::App* sub : app.get_subcommands({})) {
          if (sub->check_name(word)) command = sub;
        }
      }
      continue;
    }
    // "--depth=16" gives "--depth"; without '=' find returns npos and the whole word is the name.
    const std::string name = word.substr(0, word.find('='));
    const CLI::Option* option = command ? findOption(*command, name) : nullptr;
    if (option == nullptr) option = findOption(app, name);
    if (option == nullptr) {
      // The application's spellings come first and so win ties in the suggestion.
      std::vector<std::string> names = spellingsOf(app);
      if (command) {
        const std::vector<std::string> more = spellingsOf(*command);
        names.insert(names.end(), more.begin(), more.end());
      }
      const std::optional<std::string> nearest = nearestName(name, names);
      std::string message = "unknown option " + name;
      if (nearest) message += "; did you mean " + *nearest + "?";
      throw usageError(message);
    }
    const bool takesValue = option->get_expected_max() > 0;
    // Counted by option and not by spelling, so a short and a long form of the same option add up.
    // Options with another policy for repeats may be given again.
    if (takesValue && ++given[option] > 1 &&
        option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw) {
      throw usageError(name + " is given more than once; give it once");
    }
    if (!takesValue) continue;
    // Its value is the next word, whatever it looks like ("--zoom -0.5", "--center -5,10"),
    // unless that is an option itself.
    const bool attached = name.size() < word.size();  // "--depth=16"
    if (!attached) {
      if (i + 1 == arguments.size() || looksLikeOption(arguments[i + 1])) {
        throw usageError(name + ": no value given (it takes " + option->get_type_name() + ")");
      }
      // Steps onto the value so that the loop does not look at it again; a value equal to a
      // command's name would otherwise select that command.
      ++i;
    }
    // An empty value ("--depth ''", often an unset shell variable) would read as no option at
    // all for the options whose default is an empty text.
    if ((attached ? word.size() - name.size() - 1 : arguments[i].size()) == 0) {
      // For "--depth=" the sum is 8 - 7 - 1 = 0. A detached value is measured at the index just
      // advanced.
      throw usageError(name + ": the value is empty (it takes " + option->get_type_name() + ")");
    }
  }
}

// In a CLI11 validator an empty result means the text is accepted, and other text is the error
// message. readWholeNumber has already limited the number to a 32-bit int, so wider bounds given
// here do not widen what passes.
CLI::Validator wholeNumberFrom(long long least, long long most, const std::string& what) {
  const std::string range = std::to_string(least) + " to " + std::to_string(most);
  return CLI::Validator(
      [least, most, what, range](std::string& text) -> std::string {
        const std::optional<double> number = readWholeNumber(text);
        if (!number) return "'" + text + "' is not a whole number (" + what + ": " + range + ")";
        if (*number < static_cast<double>(least) || *number > static_cast<double>(most)) {
          return text + " is not " + what + " from " + range;
        }
        return "";
      },
      "", "");
}

// The lambda keeps its own copy of `what`, since the validator lives on after this call.
CLI::Validator numberCheck(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        return readNumber(text) ? "" : "'" + text + "' is not a number (" + what + ")";
      },
      "", "");
}

}  // namespace recurva::cli
