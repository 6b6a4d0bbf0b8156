// "OfxMultiThreadSuite" version 1: threads from the host's pool, and recursive mutexes.
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "handle_registry.h"
#include "host_state.h"
#include "suites.h"
#include "thread_pool.h"

namespace recurva::host {
namespace {

// A recursive mutex that knows its owner, so an unlock by another thread is answered with a
// status rather than undefined behaviour.
class HostMutex {
 public:
  // Blocks until the mutex is free or already belongs to the calling thread. Ownership is the pair
  // count_ and owner_; mutex_ guards those two fields only and is not held between lock and
  // unlock.
  void lock() {
    std::unique_lock guard(mutex_);
    // count_ is tested as well as owner_, since owner_ keeps the last owner's id after the final
    // unlock. A thread that already holds the mutex goes one level deeper: after two lock calls
    // count_ is 2 and two unlocks are needed.
    if (count_ > 0 && owner_ == std::this_thread::get_id()) {
      ++count_;
      return;
    }
    // wait gives up mutex_ while it sleeps, so the owner can get into unlock. The predicate is
    // tested again after a wake-up, so a spurious one does not take the lock.
    released_.wait(guard, [&] { return count_ == 0; });
    owner_ = std::this_thread::get_id();
    count_ = 1;
  }
  bool tryLock() {
    std::lock_guard guard(mutex_);
    if (count_ > 0 && owner_ != std::this_thread::get_id()) return false;
    owner_ = std::this_thread::get_id();
    ++count_;
    return true;
  }
  bool unlock() {
    std::lock_guard guard(mutex_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    // Inner unlocks wake nobody: with count_ at 2 the first call brings it to 1. One waiter is
    // enough at 0, as one thread can take the mutex.
    if (--count_ == 0) released_.notify_one();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  int count_ = 0;
  Registered<HostMutex> registration_{this};
};

HostMutex* findMutex(OfxMutexHandle handle) {
  return HandleRegistry<HostMutex>::instance().find(handle);
}

// The suite function gets no host argument, so the slot is fixed at compile time and the host is
// looked up at call time.
template <int Slot>
OfxStatus multiThreadAt(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg) {
  HostState* host = HostState::inSlot(Slot);
  return host == nullptr ? kOfxStatErrBadHandle : host->multiThread(func, nThreads, customArg);
}

template <int Slot>
OfxStatus multiThreadNumCPUsAt(unsigned int* nCPUs) {
  HostState* host = HostState::inSlot(Slot);
  if (host == nullptr) return kOfxStatErrBadHandle;
  if (nCPUs == nullptr) return kOfxStatErrValue;
  *nCPUs = host->numCPUs();
  return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* threadIndex) {
  if (threadIndex == nullptr) return kOfxStatErrValue;
  *threadIndex = ThreadPool::currentIndex();
  return kOfxStatOK;
}

int multiThreadIsSpawnedThread() { return ThreadPool::onPoolThread() ? 1 : 0; }

OfxStatus mutexCreate(OfxMutexHandle* mutex, int lockCount) {
  if (mutex == nullptr || lockCount < 0) return kOfxStatErrValue;
  auto* created = new HostMutex;
  // The calling thread becomes the owner: with lockCount 2 it must call mutexUnLock twice before
  // another thread can lock.
  for (int i = 0; i < lockCount; ++i) created->lock();
  *mutex = reinterpret_cast<OfxMutexHandle>(created);
  return kOfxStatOK;
}

OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
  HostMutex* found = findMutex(mutex);
  if (found == nullptr) return kOfxStatErrBadHandle;
  delete found;
  return kOfxStatOK;
}

OfxStatus mutexLock(const OfxMutexHandle mutex) {
  HostMutex* found = findMutex(mutex);
  if (found == nullptr) return kOfxStatErrBadHandle;
  found->lock();
  return kOfxStatOK;
}

OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
  HostMutex* found = findMutex(mutex);
  if (found == nullptr) return kOfxStatErrBadHandle;
  return found->unlock() ? kOfxStatOK : kOfxStatErrValue;
}

OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
  HostMutex* found = findMutex(mutex);
  if (found == nullptr) return kOfxStatErrBadHandle;
  return found->tryLock() ? kOfxStatOK : kOfxStatFailed;
}

// Expands to one table per slot; the first two entries differ by slot, the rest are shared.
template <std::size_t... Slot>
std::array<OfxMultiThreadSuiteV1, sizeof...(Slot)> suitesFor(std::index_sequence<Slot...>) {
  return {OfxMultiThreadSuiteV1{multiThreadAt<int(Slot)>, multiThreadNumCPUsAt<int(Slot)>,
                                multiThreadIndex, multiThreadIsSpawnedThread, mutexCreate,
                                mutexDestroy, mutexLock, mutexUnLock, mutexTryLock}...};
}

}  // namespace

// hostSlot must lie in 0 to kMaxHosts - 1, as it indexes unchecked. The tables are built on the
// first call and keep their addresses.
const OfxMultiThreadSuiteV1* multiThreadSuite(int hostSlot) {
  static const auto suites = suitesFor(std::make_index_sequence<kMaxHosts>{});
  return &suites[hostSlot];
}

}  // namespace recurva::host
