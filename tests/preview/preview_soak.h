#ifndef RECURVA_TESTS_PREVIEW_PREVIEW_SOAK_H
#define RECURVA_TESTS_PREVIEW_PREVIEW_SOAK_H

#include <string>
#include <vector>

// A `recurva preview` answering many renders with changing values from clients at once, its
// resident memory, open descriptors and threads read from /proc at the start (after a warm-up) and
// at the end, and every answer checked: a picture equal to the first answer of the same values
// (which is compared with `recurva render`), a refusal of the values that are wrong, or "busy",
// which the client asks again.
namespace preview_test {

struct SoakPlan {
  int renders = 20000;  // measured, after the warm-up
  int clients = 8;
  int variants = 48;           // different sets of values the clients go through
  int checkedWithRender = 48;  // of the variants, how many are compared with `recurva render`
};

struct ServerFigures {
  long residentKiB = -1;  // VmRSS
  int descriptors = -1;   // entries of /proc/PID/fd
  int threads = -1;
};

struct SoakReport {
  int pictures = 0;  // answers 200 in the measured part
  int refusals = 0;  // answers 400 to the wrong values
  int busy = 0;      // answers 503, asked again
  double seconds = 0.0;
  ServerFigures start, end;
  long allowedGrowthKiB = 0;
  std::vector<std::string> faults;  // empty when everything held
};

SoakReport runPreviewSoak(const SoakPlan& plan);

// The figures as one paragraph, for the test's output and the soak's.
std::string describe(const SoakPlan& plan, const SoakReport& report);

}  // namespace preview_test

#endif
