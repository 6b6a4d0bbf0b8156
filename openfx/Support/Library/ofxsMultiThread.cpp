#include "ofxsMultiThread.h"

#include <algorithm>
#include <cstdint>

#include "ofxsException.h"
#include "ofxsFloatState.h"
#include "ofxsSuites.h"

namespace OFX {
namespace MultiThread {

// Never returns 0: a missing suite, a failed call or a count of 0 all give 1.
unsigned int getNumCPUs() {
  const OfxMultiThreadSuiteV1* suite = Private::gThreadSuite;
  if (!suite || !suite->multiThreadNumCPUs) return 1;
  unsigned int n = 0;
  if (suite->multiThreadNumCPUs(&n) != kOfxStatOK || n == 0) return 1;
  return n;
}

void getThreadRange(unsigned int threadIndex, unsigned int nThreads, int begin, int end,
                    int* outBegin, int* outEnd) {
  if (nThreads == 0) nThreads = 1;
  // In 64 bits: the length of a range spanning the whole int range does not fit an int.
  const std::int64_t length = end > begin ? static_cast<std::int64_t>(end) - begin : 0;
  // Rounds up so that all items are covered. Ten items on 4 threads give chunks of 3, hence 0-3,
  // 3-6, 6-9 and 9-10, with the end excluded.
  std::uint64_t chunk = (static_cast<std::uint64_t>(length) + nThreads - 1) / nThreads;
  if (chunk == 0) chunk = 1;
  const std::uint64_t first = threadIndex * chunk;
  // Rounding up can leave late threads without work: 5 items on 4 threads make chunks of 2, and
  // thread 3 would start at 6, so it gets an empty range.
  if (first >= static_cast<std::uint64_t>(length)) {
    *outBegin = *outEnd = end;
    return;
  }
  const std::uint64_t last = std::min<std::uint64_t>(length, first + chunk);
  *outBegin = static_cast<int>(begin + static_cast<std::int64_t>(first));
  *outEnd = static_cast<int>(begin + static_cast<std::int64_t>(last));
}

void Processor::staticMultiThreadFunction(unsigned int threadIndex, unsigned int threadMax,
                                          void* customArg) {
  Processor* self = static_cast<Processor*>(customArg);
  // The host's thread computes in the effect's floating-point state, given back afterwards.
  Private::FloatStateScope floatState;
  // This runs on a host thread, under the host's C code: nothing may be thrown through it.
  try {
    self->multiThreadFunction(threadIndex, threadMax);
  } catch (...) {
    if (!self->_failed.exchange(true)) self->_failure = std::current_exception();
  }
}

void Processor::multiThread(unsigned int nCPUs) {
  if (nCPUs == 0) nCPUs = getNumCPUs();
  const OfxMultiThreadSuiteV1* suite = Private::gThreadSuite;
  if (nCPUs == 1 || !suite || !suite->multiThread) {
    multiThreadFunction(0, 1);
    return;
  }
  // Reset on every run, so a processor used again does not rethrow an old failure.
  _failed = false;
  _failure = nullptr;
  const OfxStatus status = suite->multiThread(&staticMultiThreadFunction, nCPUs, this);
  // Comes before the status check, so the caller sees the original exception and not a general
  // suite error.
  if (_failed) std::rethrow_exception(_failure);
  throwSuiteStatusException(status);
}

}  // namespace MultiThread
}  // namespace OFX
