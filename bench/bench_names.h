// The names of the benchmark runs, written by the benchmarks and read back by the reporter:
//
//   processor/<pixels>/<picture>/threads:<n>/depth:<min>..<max>   the bundle through the host
//   reference/<pixels>/<picture>/depth:<min>..<max>               the plain reference renderer
//   floor/depth:<min>..<max>                                      the math the mapping needs
//   floor/threads:<n>/depth:<min>..<max>                          the same split over n threads
//   bands/<pixels>/<picture>/threads:<n>/depth:<min>..<max>       the processor's n bands, each
//                                                                 rendered alone on one thread
//
// <pixels> is rgba8, rgba16, rgbaf or alpha8; <picture> is opaque or translucent.
#ifndef RECURVA_BENCH_BENCH_NAMES_H
#define RECURVA_BENCH_BENCH_NAMES_H

#include <optional>
#include <string>

namespace recurva::bench {

struct DepthRange {
  int minDepth = -2;
  int maxDepth = 2;
  // Levels per pixel; 0 for an empty range.
  int levels() const { return maxDepth >= minDepth ? maxDepth - minDepth + 1 : 0; }
  bool operator==(const DepthRange& o) const {
    return minDepth == o.minDepth && maxDepth == o.maxDepth;
  }
};

// The effect's default depths, and the ranges the depth plot shows.
constexpr DepthRange kDefaultDepths{-2, 2};
constexpr DepthRange kDepthSweep[] = {{0, 0}, {-1, 1}, {-2, 2}, {-5, 5}, {-10, 10}};

struct RunName {
  std::string what;     // processor, bands, reference or floor
  std::string pixels;   // empty for the floor
  std::string picture;  // empty for the floor
  unsigned threads = 1;
  DepthRange depths;
};

std::string formatRunName(const RunName& name);
std::optional<RunName> parseRunName(const std::string& text);

std::string depthLabel(const DepthRange& depths);  // "-2..2"

}  // namespace recurva::bench

#endif
