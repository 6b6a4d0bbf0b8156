// Command-line spellings of the plug-in's names.
#include <gtest/gtest.h>

#include "options/option_check.h"
#include "options/option_names.h"

namespace recurva::cli {
namespace {

// A capital after a lower-case letter starts a new word. In a run of capitals the last one starts
// the next word, so "renderHTTPServer" splits as render, http, server. An underscore becomes a
// dash, and a leading capital adds none.
TEST(KebabCase, FromLowerCamelCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"layering", "layering"},
      {"minDepth", "min-depth"},
      {"maxDepth", "max-depth"},
      {"renderHTTPServer", "render-http-server"},
      {"a_b", "a-b"},
      {"Already", "already"},
      {"x", "x"},
  };
  for (const auto& [name, kebab] : cases) EXPECT_EQ(kebabCase(name), kebab) << name;
}

TEST(ChoiceSpellings, ShortestDistinctWordFirstThenTheFullNames) {
  // "on" occurs in both texts, so it cannot tell them apart and neither list offers it alone.
  // After the distinct word come the dashed text, the enum name in lower case and the index.
  const auto spellings = choiceSpellings({{"On Front", "onFront"}, {"On Back", "onBack"}});
  ASSERT_EQ(spellings.size(), 2u);
  EXPECT_EQ(spellings[0], (std::vector<std::string>{"front", "on-front", "onfront", "0"}));
  EXPECT_EQ(spellings[1], (std::vector<std::string>{"back", "on-back", "onback", "1"}));
}

TEST(ChoiceSpellings, WithoutEnumNamesOrADistinctWord) {
  // An empty enum name adds no spelling, and a spelling that would repeat is listed once: "Fast"
  // yields "fast" both as word and as full text.
  const auto spellings = choiceSpellings({{"Fast", ""}, {"Very Fast", ""}, {"Best", ""}});
  EXPECT_EQ(spellings[0], (std::vector<std::string>{"fast", "0"}))
      << "'fast' is in two texts, but it is the whole of the first";
  EXPECT_EQ(spellings[1], (std::vector<std::string>{"very", "very-fast", "1"}));
  EXPECT_EQ(spellings[2], (std::vector<std::string>{"best", "2"}));
}

TEST(MatchChoice, AnySpellingAnyCaseButNotAmbiguous) {
  const auto layering = choiceSpellings({{"On Front", "onFront"}, {"On Back", "onBack"}});
  // "on" begins spellings of both choices but equals none, and "2" is past the last index, so
  // neither matches.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"front", 0},
      {"back", 1},
      {"BACK", 1},
      {"on-front", 0},
      {"onFront", 0},
      {"onback", 1},
      {"0", 0},
      {"1", 1},
      {"on", std::nullopt},
      {"side", std::nullopt},
      {"2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, index] : cases) EXPECT_EQ(matchChoice(layering, text), index) << text;
  const auto overlapping = choiceSpellings({{"Fast", ""}, {"Very Fast", ""}});
  // The second choice is spelled "very", "very-fast" or "1", so "fast" stays unambiguous although
  // its text contains that word.
  EXPECT_EQ(matchChoice(overlapping, "fast"), 0) << "only the first is spelled 'fast'";
}

TEST(NearestName, SuggestsOnlyWhatWasLikelyMeant) {
  // "--ratio" and "--radius" start alike, so a slip in one must still find the nearer.
  const std::vector<std::string> names = {"-h",     "--help", "--ratio",     "--radius",
                                          "--zoom", "--spin", "--test-card", "--min-depth"};
  const struct {
    const char* word;
    const char* nearest;  // empty: no suggestion
  } cases[] = {
      {"--rato", "--ratio"},          // a letter left out
      {"--raito", "--ratio"},         // two letters swapped
      {"-spin", "--spin"},            // one dash
      {"--zom", "--zoom"},            // short names allow one slip
      {"--mindepth", "--min-depth"},  // the dash inside left out
      {"--bogus", ""},                // nothing alike
      {"--x", ""},                    // too short to be anything
      {"--spiral", ""},               // a real word, not a slip
  };
  for (const auto& c : cases) {
    const std::optional<std::string> nearest = nearestName(c.word, names);
    // No suggestion becomes the empty string, which is how the table writes it.
    EXPECT_EQ(nearest.value_or(""), c.nearest) << c.word;
  }
}

}  // namespace
}  // namespace recurva::cli
