// Everything one Host holds: its settings, its property set and record, its thread pool and
// what it counted.
#ifndef RECURVA_HOST_SRC_HOST_STATE_H
#define RECURVA_HOST_SRC_HOST_STATE_H

#include <mutex>

#include "property_store.h"
#include "recurva/host/counters.h"
#include "recurva/host/settings.h"
#include "thread_pool.h"

namespace recurva::host {

class HostState {
 public:
  explicit HostState(HostSettings settings);
  ~HostState();
  HostState(const HostState&) = delete;
  HostState& operator=(const HostState&) = delete;

  // The live host in a slot, or null.
  static HostState* inSlot(int slot);

  const HostSettings& settings() const { return settings_; }
  PropertyStore& properties() { return properties_; }
  OfxHost* record() { return &record_; }
  unsigned numCPUs() const { return numCPUs_; }
  const void* fetchSuite(const char* suiteName, int suiteVersion) const;

  // multiThread as the suite answers it, counted for the host and the calling instance.
  OfxStatus multiThread(OfxThreadFunctionV1* func, unsigned nThreads, void* customArg);
  void recordMessage(const PostedMessage& message);

  HostCounters counters() const;
  void resetCounters();

 private:
  const HostSettings settings_;
  const unsigned numCPUs_;
  const int slot_;
  PropertyStore properties_;
  OfxHost record_;
  ThreadPool pool_;
  mutable std::mutex countersMutex_;
  std::vector<MultiThreadCall> multiThreadCalls_;
  std::vector<PostedMessage> messages_;
};

}  // namespace recurva::host

#endif
