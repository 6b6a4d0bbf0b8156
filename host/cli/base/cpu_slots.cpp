#include "cpu_slots.h"

#include <algorithm>

namespace recurva::cli {

CpuSlots::CpuSlots(unsigned count, bool enforced)
    : _count(std::max(1u, count)), _free(_count), _enforced(enforced) {}

void CpuSlots::takeAll() {
  if (!_enforced) return;
  std::unique_lock<std::mutex> lock(_mutex);
  ++_allWanted;
  _allFree.wait(lock, [&] { return _free == _count; });
  --_allWanted;
  _free = 0;
}

void CpuSlots::releaseAll() {
  if (!_enforced) return;
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _free = _count;
  }
  _oneFree.notify_all();
}

void CpuSlots::takeOne() { takeSome(1); }

void CpuSlots::releaseOne() { releaseSome(1); }

void CpuSlots::takeSome(unsigned n) {
  if (!_enforced) return;
  n = std::min(std::max(1u, n), _count);
  std::unique_lock<std::mutex> lock(_mutex);
  if (n > 1) ++_severalWanted;
  _oneFree.wait(lock, [&] { return _free >= n && _allWanted == 0; });
  if (n > 1) --_severalWanted;
  _free -= n;
}

void CpuSlots::releaseSome(unsigned n) {
  if (!_enforced) return;
  n = std::min(std::max(1u, n), _count);
  bool wakeAll = false;
  bool wakeEveryWriter = n > 1;
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _free += n;
    // A writer waiting for several slots may not be the one woken, nor take what is freed.
    wakeEveryWriter = wakeEveryWriter || _severalWanted > 0;
    wakeAll = _allWanted > 0;
    if (wakeAll && _free < _count) return;  // the render waits for the others too
  }
  // One waiter per freed slot: waking every writer at each release would cost more than the
  // strips they encode.
  if (wakeAll) {
    _allFree.notify_all();
  } else if (wakeEveryWriter) {
    _oneFree.notify_all();
  } else {
    _oneFree.notify_one();
  }
}

}  // namespace recurva::cli
