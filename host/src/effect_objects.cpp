/*
 * Builds the host's effect, clip and parameter objects and finds them again from the raw handles a
 * plug-in passes in. An effect holds its clips and one parameter set, which holds the parameters,
 * and each object has a property store whose table is picked while it is constructed. Children
 * reach the host's settings through their parent, so the parent's host must be in place first.
 */
#include "effect_objects.h"

#include "host_state.h"

namespace recurva::host {

// name is copied, not moved, because the property store needs it again further down.
ClipObject::ClipObject(EffectObject& effect, std::string name, ObjectKind kind)
    : effect(effect),
      name(name),
      properties(effect.host.settings(),
                 kind == ObjectKind::ClipInstance ? clipInstanceTable() : clipDescriptorTable(),
                 {kind, name, kOfxTypeClip, ""}) {}

ClipObject* ClipObject::fromHandle(const void* handle) {
  return HandleRegistry<ClipObject>::instance().find(handle);
}

// info has to be initialised before curve, which takes from it whether this type interpolates.
ParamObject::ParamObject(ParamSetObject& paramSet, std::string name, std::string type,
                         ObjectKind kind)
    : paramSet(paramSet),
      name(name),
      type(type),
      info(paramTypeInfo(type)),
      properties(paramSet.effect.host.settings(), paramTable(type),
                 {kind, name,
                  kind == ObjectKind::ParamInstance ? kOfxTypeParameterInstance : kOfxTypeParameter,
                  type}),
      curve(info.interpolates, {}) {
  properties.put(kOfxParamPropType, type);
}

ParamObject* ParamObject::fromHandle(const void* handle) {
  return HandleRegistry<ParamObject>::instance().find(handle);
}

ParamSetObject::ParamSetObject(EffectObject& effect, ObjectKind paramKind)
    : effect(effect),
      paramKind(paramKind),
      properties(effect.host.settings(), paramSetTable(), {ObjectKind::ParamSet, "", "", ""}) {}

ParamSetObject* ParamSetObject::fromHandle(const void* handle) {
  return HandleRegistry<ParamSetObject>::instance().find(handle);
}

// Names are compared exactly, and the first match wins; null when there is none.
ParamObject* ParamSetObject::find(const std::string& name) const {
  for (const auto& param : params) {
    if (param->name == name) return param.get();
  }
  return nullptr;
}

// paramSet receives this effect while it is still under construction and reads host from it at
// once, so host has to be initialised before paramSet.
EffectObject::EffectObject(HostState& host, ObjectKind kind, std::string name)
    : host(host),
      kind(kind),
      name(name),
      properties(
          host.settings(),
          kind == ObjectKind::EffectInstance ? effectInstanceTable() : effectDescriptorTable(),
          {kind, name,
           kind == ObjectKind::EffectInstance ? kOfxTypeImageEffectInstance : kOfxTypeImageEffect,
           ""}),
      paramSet(*this, kind == ObjectKind::EffectInstance ? ObjectKind::ParamInstance
                                                         : ObjectKind::ParamDescriptor) {}

EffectObject* EffectObject::fromHandle(const void* handle) {
  return HandleRegistry<EffectObject>::instance().find(handle);
}

ClipObject* EffectObject::findClip(const std::string& name) const {
  for (const auto& clip : clips) {
    if (clip->name == name) return clip.get();
  }
  return nullptr;
}

}  // namespace recurva::host
