// A shared library built as the bundle is: the glibc-floor definitions linked in and kept
// local by the version script, so the code here binds to them and the C library never sees
// (or sets) them. The tests call in through the probes below.
#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

extern "C" {

__attribute__((visibility("default"))) int recurvaProbeOnce(pthread_once_t* once,
                                                            void (*init)()) {
  return pthread_once(once, init);
}

// `threads` threads each take and drop `copies` references to one object, through the C++
// runtime's reference counting as this library's code does it; returns the count left (1 when
// no update was lost).
__attribute__((visibility("default"))) long recurvaProbeSharedCount(int threads, int copies) {
  const auto shared = std::make_shared<int>(7);
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < copies; ++i) {
        const std::shared_ptr<int> copy = shared;
        // Each count change made in memory, not folded into the next by the compiler.
        __asm__ volatile("" : : "r"(copy.get()) : "memory");
      }
    });
  }
  go = true;
  for (std::thread& worker : workers) worker.join();
  return shared.use_count();
}
}
