#ifndef OFXS_MULTI_THREAD_H
#define OFXS_MULTI_THREAD_H
// Work on the host's threads. A thread count of 0 means "as many as the host has CPUs";
// 1 means the calling thread, without asking the host.

#include <atomic>
#include <exception>

namespace OFX {
namespace MultiThread {

// The host's processor count; 1 without the multithread suite or when the query fails.
unsigned int getNumCPUs();

// The rows (or any index range) [begin, end) split into nThreads chunks of
// ceil((end - begin) / nThreads) (at least 1): chunk threadIndex is [*outBegin, *outEnd),
// empty (*outBegin == *outEnd == end) when it starts at or past end.
void getThreadRange(unsigned int threadIndex, unsigned int nThreads, int begin, int end,
                    int* outBegin, int* outEnd);

class Processor {
 public:
  Processor() = default;
  virtual ~Processor() = default;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // The work of thread threadIndex out of nThreads.
  virtual void multiThreadFunction(unsigned int threadIndex, unsigned int nThreads) = 0;

  // Runs multiThreadFunction on nCPUs threads (0: getNumCPUs()); on the calling thread when
  // that is 1. A failure status of the host's call throws (throwSuiteStatusException); an
  // exception raised on a host thread is caught there and raised again here.
  virtual void multiThread(unsigned int nCPUs = 0);

 private:
  static void staticMultiThreadFunction(unsigned int threadIndex, unsigned int threadMax,
                                        void* customArg);

  std::atomic<bool> _failed{false};
  std::exception_ptr _failure;
};

}  // namespace MultiThread
}  // namespace OFX

#endif
