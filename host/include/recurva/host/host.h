// The host itself: its settings, its own property set, the suites it offers and its thread
// pool. Plug-ins are loaded into a host (plugin.h) and instances render through it
// (instance.h).
//
// Ownership: plug-ins and instances share what the host holds, so they may outlive the Host
// object (its pool goes with the last of them); Plugin::host() is valid while the Host lives.
// Several instances may render at once on different threads.
//
// Threads: the host keeps one persistent pool of settings.numCPUs threads (at least one),
// started with the host and joined with it, and grown once, up to that many for each of
// settings.concurrentRenders, when renders meet; no thread is created per render.
// multiThread(func, n, arg) runs func on n pool threads at once, each with its index
// 0 .. threadMax - 1, and returns when all have finished; the calling thread only waits. A thread
// count of 0 means numCPUs, a count above numCPUs is capped to it, and threadMax is the number
// actually run. A call from a pool thread answers kOfxStatErrExists. Concurrent calls from
// different threads share the pool: a call starts when enough threads are free for all of its
// tasks at once.
#ifndef RECURVA_HOST_HOST_H
#define RECURVA_HOST_HOST_H

#include <memory>

#include "ofxCore.h"
#include "recurva/host/counters.h"
#include "recurva/host/property_set.h"
#include "recurva/host/settings.h"

namespace recurva::host {

class HostState;

class Host {
 public:
  explicit Host(HostSettings settings = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const HostSettings& settings() const;

  // The record handed to a plug-in's setHost.
  OfxHost* ofxHost();
  // The host's property set, the one the record carries.
  const PropertySet& properties() const;
  // What the record's fetchSuite answers: the suite's table, or null.
  const void* fetchSuite(const char* suiteName, int suiteVersion) const;

  HostCounters counters() const;
  void resetCounters();

  friend class PluginState;  // the library's own access to what the host holds

 private:
  const std::shared_ptr<HostState>& state() { return state_; }

  std::shared_ptr<HostState> state_;
};

}  // namespace recurva::host

#endif
