// The live objects of one type, so that a handle the plug-in passes in is looked up before it
// is used: a stale or made-up handle is answered with kOfxStatErrBadHandle instead of being
// dereferenced.
#ifndef RECURVA_HOST_SRC_HANDLE_REGISTRY_H
#define RECURVA_HOST_SRC_HANDLE_REGISTRY_H

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace recurva::host {

template <typename T>
class HandleRegistry {
 public:
  static HandleRegistry& instance() {
    static HandleRegistry registry;
    return registry;
  }

  void add(T* object) {
    std::unique_lock lock(mutex_);
    live_.insert(object);
  }
  void remove(T* object) {
    std::unique_lock lock(mutex_);
    live_.erase(object);
  }
  // The object behind the handle, or null when no live object of this type has that address.
  T* find(const void* handle) const {
    if (handle == nullptr) return nullptr;
    std::shared_lock lock(mutex_);
    auto found = live_.find(static_cast<T*>(const_cast<void*>(handle)));
    return found == live_.end() ? nullptr : *found;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_set<T*> live_;
};

// Registers the object for its whole life; a member of the registered class.
template <typename T>
class Registered {
 public:
  explicit Registered(T* object) : object_(object) { HandleRegistry<T>::instance().add(object); }
  ~Registered() { HandleRegistry<T>::instance().remove(object_); }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

 private:
  T* object_;
};

}  // namespace recurva::host

#endif
