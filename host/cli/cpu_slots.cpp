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

void CpuSlots::takeOne() {
  if (!_enforced) return;
  std::unique_lock<std::mutex> lock(_mutex);
  _oneFree.wait(lock, [&] { return _free > 0 && _allWanted == 0; });
  --_free;
}

void CpuSlots::releaseOne() {
  if (!_enforced) return;
  bool wakeAll = false;
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    ++_free;
    wakeAll = _allWanted > 0;
    if (wakeAll && _free < _count) return;  // the render waits for the others too
  }
  // One waiter per freed slot: waking every writer at each release would cost more than the
  // strips they encode.
  if (wakeAll) {
    _allFree.notify_all();
  } else {
    _oneFree.notify_one();
  }
}

}  // namespace recurva::cli
