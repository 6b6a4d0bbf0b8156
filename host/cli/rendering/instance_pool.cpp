/*
 * Lends instances to threads from a mutex-guarded free list: a lease takes one, waiting on a
 * condition variable while the list is empty, and its destructor returns it.
 */
#include "instance_pool.h"

#include <stdexcept>

namespace recurva::cli {

InstancePool::InstancePool(std::vector<std::unique_ptr<host::Instance>> instances)
    : _instances(std::move(instances)) {
  if (_instances.empty()) throw std::invalid_argument("an instance pool needs an instance");
  for (const std::unique_ptr<host::Instance>& instance : _instances)
    _free.push_back(instance.get());
}

InstancePool::Lease::Lease(InstancePool& pool) : _pool(pool) {
  std::unique_lock<std::mutex> lock(_pool._mutex);
  _pool._given.wait(lock, [&] { return !_pool._free.empty(); });
  _instance = _pool._free.back();
  _pool._free.pop_back();
}

InstancePool::Lease::~Lease() {
  {
    const std::lock_guard<std::mutex> lock(_pool._mutex);
    _pool._free.push_back(_instance);
  }
  // Notified once the lock is released, so the woken thread need not wait for it.
  _pool._given.notify_one();
}

}  // namespace recurva::cli
