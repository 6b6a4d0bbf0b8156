/*
 * Callers and workers meet at one mutex. run() claims n idle threads by lowering unclaimed_,
 * queues n tasks and sleeps; each worker takes the front task, runs it unlocked, then retakes the
 * mutex to give its thread back and count the job down. Claiming before queuing keeps two callers
 * from counting the same idle thread.
 */
#include "thread_pool.h"

#include <algorithm>

namespace recurva::host {
namespace {

thread_local bool tOnPoolThread = false;
thread_local unsigned tTaskIndex = 0;

}  // namespace

CallContext& currentCall() {
  thread_local CallContext context;
  return context;
}

ThreadPool::ThreadPool(unsigned size, unsigned capacity)
    : unclaimed_(0), capacity_(std::max(size, capacity)) {
  threads_.reserve(capacity_);
  for (unsigned i = 0; i < size; ++i) startThread();
}

void ThreadPool::startThread() {
  threads_.emplace_back([this] { work(); });
  ++started_;
  ++unclaimed_;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  taskQueued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ThreadPool::onPoolThread() { return tOnPoolThread; }
unsigned ThreadPool::currentIndex() { return tTaskIndex; }

void ThreadPool::run(OfxThreadFunctionV1* func, unsigned n, void* arg) {
  // The job lives on this stack frame while workers hold pointers to it, so run() must not return
  // before remaining reaches 0.
  Job job{func, arg, n, n, currentCall(), {}};
  std::unique_lock lock(mutex_);
  // Every queued task must find an idle thread, or its siblings would wait for another job.
  while (unclaimed_ < n && threads_.size() < capacity_) startThread();
  threadsFreed_.wait(lock, [&] { return unclaimed_ >= n; });
  // With 4 threads at full capacity, a job of 3 leaves 1 unclaimed, and a following job of 2 waits
  // for one task to end.
  unclaimed_ -= n;
  for (unsigned i = 0; i < n; ++i) tasks_.push_back({&job, i});
  taskQueued_.notify_all();
  job.finished.wait(lock, [&] { return job.remaining == 0; });
}

void ThreadPool::work() {
  tOnPoolThread = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    taskQueued_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    // The queue is drained even while stopping, because the test is on the tasks and not on the
    // flag.
    if (tasks_.empty()) return;  // stopping, with nothing left to do
    Task task = tasks_.front();
    tasks_.pop_front();
    lock.unlock();
    {
      CallScope scope(task.job->context);
      tTaskIndex = task.index;
      try {
        task.job->func(task.index, task.job->count, task.job->arg);
      } catch (...) {
        // A plug-in's exception must not end the host's thread; the job still completes.
      }
      tTaskIndex = 0;
    }
    lock.lock();
    ++unclaimed_;
    // The last touch of the job happens under the mutex, so its owner cannot wake and destroy it
    // in between.
    if (--task.job->remaining == 0) task.job->finished.notify_all();
    threadsFreed_.notify_all();
  }
}

}  // namespace recurva::host
