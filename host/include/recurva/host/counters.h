// What the host saw the plug-in do, for tests to assert on. Snapshots: reading them copies the
// values under the host's lock, so they may be read while other threads render.
#ifndef RECURVA_HOST_COUNTERS_H
#define RECURVA_HOST_COUNTERS_H

#include <map>
#include <string>
#include <vector>

#include "ofxCore.h"

namespace recurva::host {

struct MultiThreadCall {
  unsigned requested = 0;  // nThreads as the plug-in passed it
  unsigned launched = 0;   // threadMax the threads were given; 0 when nothing ran
  OfxStatus status = kOfxStatOK;
};

struct PostedMessage {
  std::string type;  // "OfxMessageError", ...
  std::string id;
  std::string text;  // the format applied to its arguments
  bool persistent = false;
};

// Per instance, from its creation or from the last resetCounters().
struct InstanceCounters {
  std::map<std::string, int> imageFetches;  // clipGetImage calls by clip name, failed ones too
  int imagesReleased = 0;
  int unreleasedImages = 0;  // fetched and not yet released, right now
  long abortPolls = 0;
  std::vector<MultiThreadCall> multiThreadCalls;  // made while one of its actions ran
  std::map<std::string, int> paramReads;          // value reads (any time, derivative, integral)
  int paramReadsTotal = 0;
  std::vector<PostedMessage> messages;  // posted with this instance's handle
};

// Per host, every plug-in and instance together.
struct HostCounters {
  std::vector<MultiThreadCall> multiThreadCalls;
  std::vector<PostedMessage> messages;
  unsigned threadsStarted = 0;  // pool threads ever created; stays at the pool size
};

}  // namespace recurva::host

#endif
