#ifndef RECURVA_CLI_INSTANCE_POOL_H
#define RECURVA_CLI_INSTANCE_POOL_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "recurva/host/instance.h"

// Instances of one effect for frames rendered at once: an instance renders one frame at a time,
// so each render borrows a free one for its call and gives it back after.
namespace recurva::cli {

class InstancePool {
 public:
  // At least one instance.
  explicit InstancePool(std::vector<std::unique_ptr<host::Instance>> instances);
  InstancePool(const InstancePool&) = delete;
  InstancePool& operator=(const InstancePool&) = delete;

  int size() const { return static_cast<int>(_instances.size()); }
  // The instance that is set up first: for what needs one instance and no render.
  host::Instance& first() { return *_instances.front(); }

  // A free instance, held until the lease goes; waits while every one is rendering.
  class Lease {
   public:
    explicit Lease(InstancePool& pool);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    host::Instance& instance() { return *_instance; }

   private:
    InstancePool& _pool;
    host::Instance* _instance;
  };

 private:
  std::vector<std::unique_ptr<host::Instance>> _instances;
  std::vector<host::Instance*> _free;
  std::mutex _mutex;
  std::condition_variable _given;
};

}  // namespace recurva::cli

#endif
