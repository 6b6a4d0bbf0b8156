// Which host and instance the current thread is working for. Set around every action the host
// sends and inside pool threads for the job they run, so that calls without a handle
// (multiThread) are counted for the instance whose action made them.
#ifndef RECURVA_HOST_SRC_CALL_CONTEXT_H
#define RECURVA_HOST_SRC_CALL_CONTEXT_H

namespace recurva::host {

class HostState;
class InstanceState;

struct CallContext {
  HostState* host = nullptr;
  InstanceState* instance = nullptr;
};

CallContext& currentCall();

// Installs a context for the life of the scope and restores the previous one.
class CallScope {
 public:
  explicit CallScope(CallContext context) : saved_(currentCall()) { currentCall() = context; }
  ~CallScope() { currentCall() = saved_; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallContext saved_;
};

}  // namespace recurva::host

#endif
