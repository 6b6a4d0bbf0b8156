/*
 * Derives the spellings accepted on the command line from plug-in names, and matches typed text
 * against them. kebabCase serves parameter names and enumeration names alike. choiceSpellings
 * compares the words of all options to find short distinct ones, then adds the longer forms and
 * the index. matchChoice searches that list, whose outer positions are the option indices it
 * returns.
 */
#include "option_names.h"

#include <algorithm>
#include <cctype>

namespace recurva::cli {

namespace {

// The cast matters in these helpers: the <cctype> functions are undefined for negative values,
// which a plain char can hold for bytes outside ASCII.
bool isUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool isLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowered(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// The words of an option text, lower case: "On Front" -> {"on", "front"}.
std::vector<std::string> wordsOf(const std::string& text) {
  // Every character that is not a letter or digit ends a word, and runs of them add no empty
  // words.
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += lower(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : "-") + word;
  return out;
}

// Keeps the order of first insertion, so the preferred spelling stays in front when later forms
// repeat it.
void addOnce(std::vector<std::string>* spellings, const std::string& spelling) {
  if (spelling.empty()) return;
  if (std::find(spellings->begin(), spellings->end(), spelling) == spellings->end()) {
    spellings->push_back(spelling);
  }
}

}  // namespace

std::string kebabCase(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_' || c == ' ' || c == '-') {
      // Runs of separators become one dash, and leading ones vanish because `out` is still empty.
      if (!out.empty() && out.back() != '-') out += '-';
      continue;
    }
    if (isUpper(c) && !out.empty() && out.back() != '-') {
      // `out` is not empty here, so at least one character has been read and `i - 1` is valid.
      const char before = name[i - 1];
      // In "renderHTTPServer" the H starts a word after a lower-case letter. The S does too, since
      // it follows a capital and precedes a lower-case letter; T, T and P do neither and stay
      // together as "http".
      const bool startsWord = isLower(before) || isDigit(before) ||
                              (isUpper(before) && i + 1 < name.size() && isLower(name[i + 1]));
      if (startsWord) out += '-';
    }
    out += lower(c);
  }
  return out;
}

// For "On Front" and "On Back", "on" is shared, so the lists begin with "front" and "back",
// followed by "on-front" and "on-back".
std::vector<std::vector<std::string>> choiceSpellings(
    const std::vector<ChoiceOptionName>& options) {
  std::vector<std::vector<std::string>> words;
  for (const ChoiceOptionName& option : options) words.push_back(wordsOf(option.text));

  std::vector<std::vector<std::string>> spellings(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    // A word no other option has, the later words first: they carry the difference more often.
    for (auto word = words[i].rbegin(); word != words[i].rend(); ++word) {
      bool distinct = true;
      for (std::size_t j = 0; j < options.size(); ++j) {
        if (j != i && std::find(words[j].begin(), words[j].end(), *word) != words[j].end()) {
          distinct = false;
        }
      }
      // When each word also occurs in another option, nothing is added here and the joined text
      // comes first.
      if (distinct) {
        addOnce(&spellings[i], *word);
        break;
      }
    }
    addOnce(&spellings[i], joined(words[i]));
    addOnce(&spellings[i], lowered(options[i].enumName));
    addOnce(&spellings[i], kebabCase(options[i].enumName));
    // Indices count from zero, in the order of `options`.
    addOnce(&spellings[i], std::to_string(i));
  }
  return spellings;
}

// Lowering the typed text is enough, because choiceSpellings stores its spellings in lower case.
// Text that fits no option gives nothing, just as ambiguous text does.
std::optional<int> matchChoice(const std::vector<std::vector<std::string>>& spellings,
                               const std::string& text) {
  const std::string wanted = lowered(text);
  std::optional<int> match;
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    if (std::find(spellings[i].begin(), spellings[i].end(), wanted) != spellings[i].end()) {
      if (match) return std::nullopt;  // two options answer: ambiguous
      match = static_cast<int>(i);
    }
  }
  return match;
}

}  // namespace recurva::cli
