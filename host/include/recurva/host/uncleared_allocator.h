// An allocator whose elements made without a value are left as they are, not zeroed: storage
// written whole before it is read need not be cleared first, on one thread, page by page; the
// first touch of each page falls to the threads that write it.
#ifndef RECURVA_HOST_UNCLEARED_ALLOCATOR_H
#define RECURVA_HOST_UNCLEARED_ALLOCATOR_H

#include <memory>
#include <new>
#include <utility>

namespace recurva::host {

template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>& other) noexcept : std::allocator<T>(other) {}
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

}  // namespace recurva::host

#endif  // RECURVA_HOST_UNCLEARED_ALLOCATOR_H
