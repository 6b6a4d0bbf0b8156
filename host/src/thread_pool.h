// The host's persistent threads. A job of n tasks starts only when n threads are free for it,
// so its tasks all run at the same time, and two jobs from different callers can share the
// pool without one waiting for the other's tasks to finish. Threads beyond the first `size`
// (up to `capacity`) start when a job finds too few free, and then stay.
#ifndef RECURVA_HOST_SRC_THREAD_POOL_H
#define RECURVA_HOST_SRC_THREAD_POOL_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "call_context.h"
#include "ofxMultiThread.h"

namespace recurva::host {

class ThreadPool {
 public:
  explicit ThreadPool(unsigned size, unsigned capacity = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned size() const { return unsigned(threads_.size()); }
  unsigned threadsStarted() const { return started_; }

  // Runs func(i, n, arg) for i = 0 .. n - 1, each on its own pool thread, and returns when all
  // have returned. n must be between 1 and the first size. The tasks run in the caller's
  // CallContext.
  void run(OfxThreadFunctionV1* func, unsigned n, void* arg);

  // For the thread that asks: whether it is a pool thread, and the index of its task.
  static bool onPoolThread();
  static unsigned currentIndex();

 private:
  struct Job {
    OfxThreadFunctionV1* func;
    void* arg;
    unsigned count;
    unsigned remaining;
    CallContext context;
    std::condition_variable finished;
  };
  struct Task {
    Job* job;
    unsigned index;
  };

  void work();
  void startThread();  // the mutex held, or before any job

  std::mutex mutex_;
  std::condition_variable taskQueued_;
  std::condition_variable threadsFreed_;
  std::deque<Task> tasks_;
  unsigned unclaimed_;  // threads neither running nor promised to a queued task
  const unsigned capacity_;
  bool stopping_ = false;
  std::atomic<unsigned> started_{0};
  std::vector<std::thread> threads_;
};

}  // namespace recurva::host

#endif
