// Keeps the bundle mapped for the whole fuzzing process. libFuzzer reads the coverage counters
// of every instrumented module after each input, so the bundle may never be unmapped, even when
// the host library closes it after a case.
#ifndef RECURVA_FUZZ_RESIDENT_BUNDLE_H
#define RECURVA_FUZZ_RESIDENT_BUNDLE_H

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

inline void keepBundleResident(const char* path) {
  if (::dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) {
    std::fprintf(stderr, "cannot open %s: %s\n", path, ::dlerror());
    std::exit(1);
  }
}

// A failed check: libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition, ...)                            \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s: ", #condition); \
      std::fprintf(stderr, __VA_ARGS__);                      \
      std::fprintf(stderr, "\n");                             \
      std::abort();                                           \
    }                                                         \
  } while (0)

#endif
