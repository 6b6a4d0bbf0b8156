#include "recurva/host/settings.h"

namespace recurva::host {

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
