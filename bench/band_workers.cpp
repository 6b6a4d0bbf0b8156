/*
 * Keeps a fixed set of threads waiting between jobs; run gives them all the same task, each with
 * its own index, and blocks until the last one finishes.
 */
#include "band_workers.h"

namespace recurva::bench {

BandWorkers::BandWorkers(unsigned count) {
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this, i] { work(i); });
}

BandWorkers::~BandWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void BandWorkers::run(const std::function<void(unsigned)>& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Storing only the address is enough, since run returns after every worker is done with it.
  task_ = &task;
  running_ = static_cast<unsigned>(threads_.size());
  ++generation_;
  started_.notify_all();
  finished_.wait(lock, [this] { return running_ == 0; });
  task_ = nullptr;
}

void BandWorkers::work(unsigned index) {
  unsigned long seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The generation test keeps a worker that finishes early from taking the same task twice.
    started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const std::function<void(unsigned)>* task = task_;
    lock.unlock();
    (*task)(index);
    lock.lock();
    if (--running_ == 0) finished_.notify_all();
  }
}

}  // namespace recurva::bench
