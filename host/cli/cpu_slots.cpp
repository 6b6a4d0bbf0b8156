#include "cpu_slots.h"

#include <algorithm>

namespace recurva::cli {

CpuSlots::CpuSlots(unsigned count) : _count(std::max(1u, count)), _free(_count) {}

void CpuSlots::takeAll() {
  std::unique_lock<std::mutex> lock(_mutex);
  ++_allWanted;
  _changed.wait(lock, [&] { return _free == _count; });
  --_allWanted;
  _free = 0;
}

void CpuSlots::releaseAll() {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _free = _count;
  }
  _changed.notify_all();
}

void CpuSlots::takeOne() {
  std::unique_lock<std::mutex> lock(_mutex);
  _changed.wait(lock, [&] { return _free > 0 && _allWanted == 0; });
  --_free;
}

void CpuSlots::releaseOne() {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    ++_free;
  }
  _changed.notify_all();
}

}  // namespace recurva::cli
