/*
 * Counts the processors open to the calling thread and gives object kinds readable names, keeping
 * no state for either.
 */
#include "recurva/host/settings.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace recurva::host {

unsigned availableCPUs() {
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // Pid 0 means the calling thread. Pinned to 2 of 16 CPUs, it gets 2 here, where
  // hardware_concurrency could say 16; a failed call falls through to that.
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return unsigned(count);
  }
#endif
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

const char* objectKindName(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Host:
      return "host";
    case ObjectKind::EffectDescriptor:
      return "effect descriptor";
    case ObjectKind::EffectInstance:
      return "effect instance";
    case ObjectKind::ClipDescriptor:
      return "clip descriptor";
    case ObjectKind::ClipInstance:
      return "clip instance";
    case ObjectKind::Image:
      return "image";
    case ObjectKind::ParamSet:
      return "parameter set";
    case ObjectKind::ParamDescriptor:
      return "parameter descriptor";
    case ObjectKind::ParamInstance:
      return "parameter instance";
    case ObjectKind::ActionInArgs:
      return "action in-arguments";
    case ObjectKind::ActionOutArgs:
      return "action out-arguments";
  }
  return "object";
}

}  // namespace recurva::host
