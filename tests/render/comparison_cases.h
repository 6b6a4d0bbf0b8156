#ifndef RECURVA_TESTS_RENDER_COMPARISON_CASES_H
#define RECURVA_TESTS_RENDER_COMPARISON_CASES_H

// The render-test table: parameter sets and render setups that each render in all six pixel
// types. The bundle must equal the reference on every one of them, and the bundles built for
// other platforms must equal this platform's, byte for byte.
#include <ostream>
#include <string>
#include <vector>

#include "effect_values.h"
#include "render_setup.h"

namespace render_test {

// What a case must show besides matching the reference, so that a match is not vacuous.
enum class Content {
  kAnything,    // matching the reference is the whole claim
  kNotAllZero,  // the picture has content inside the window
  kAllZero,     // values that make the mapping meaningless: transparent black
};

struct ComparisonCase {
  std::string name;
  EffectValues values;
  RenderSetup setup;
  Content content;
};

inline void PrintTo(const ComparisonCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ComparisonCase>& comparisonCases();

}  // namespace render_test

#endif
