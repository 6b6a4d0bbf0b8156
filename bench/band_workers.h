// A few threads kept for the length of a benchmark, each running its share of a job and
// waiting for the next, so that a timing holds no thread creation.
#ifndef RECURVA_BENCH_BAND_WORKERS_H
#define RECURVA_BENCH_BAND_WORKERS_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace recurva::bench {

class BandWorkers {
 public:
  explicit BandWorkers(unsigned count);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  // Runs task(i) for i = 0 .. count - 1, each on its own thread, and returns when all are done.
  void run(const std::function<void(unsigned)>& task);

 private:
  void work(unsigned index);

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  const std::function<void(unsigned)>* task_ = nullptr;
  unsigned long generation_ = 0;
  unsigned running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace recurva::bench

#endif
