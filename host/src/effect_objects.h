// The objects behind the plug-in's handles: effects (descriptors and instances), their clips,
// parameter sets and parameters. Each registers its address for its whole life, so a handle
// is looked up before it is trusted.
#ifndef RECURVA_HOST_SRC_EFFECT_OBJECTS_H
#define RECURVA_HOST_SRC_EFFECT_OBJECTS_H

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "handle_registry.h"
#include "ofxImageEffect.h"
#include "param_curve.h"
#include "property_store.h"
#include "recurva/host/image.h"

namespace recurva::host {

class HostState;
class InstanceState;
class EffectObject;
class ParamSetObject;

class ClipObject {
 public:
  ClipObject(EffectObject& effect, std::string name, ObjectKind kind);
  static ClipObject* fromHandle(const void* handle);
  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }

  EffectObject& effect;
  const std::string name;
  PropertyStore properties;
  std::shared_ptr<Image> image;  // instance side: the connected image, null when unconnected

 private:
  Registered<ClipObject> registration_{this};
};

class ParamObject {
 public:
  ParamObject(ParamSetObject& paramSet, std::string name, std::string type, ObjectKind kind);
  static ParamObject* fromHandle(const void* handle);
  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  bool isInstance() const { return properties.kind() == ObjectKind::ParamInstance; }

  ParamSetObject& paramSet;
  const std::string name;
  const std::string type;
  const ParamTypeInfo info;
  PropertyStore properties;
  // Instance side. Guarded by valueMutex: render threads read while the caller may set.
  mutable std::mutex valueMutex;
  ParamCurve curve;
  // Every text a read handed out, kept so that each pointer stays valid for the parameter's
  // life whichever thread reads next.
  std::set<std::string> returnedTexts;

 private:
  Registered<ParamObject> registration_{this};
};

class ParamSetObject {
 public:
  ParamSetObject(EffectObject& effect, ObjectKind paramKind);
  static ParamSetObject* fromHandle(const void* handle);
  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  ParamObject* find(const std::string& name) const;

  EffectObject& effect;
  const ObjectKind paramKind;  // ParamDescriptor or ParamInstance
  PropertyStore properties;
  std::vector<std::unique_ptr<ParamObject>> params;  // in definition order

 private:
  Registered<ParamSetObject> registration_{this};
};

class EffectObject {
 public:
  // kind is EffectDescriptor or EffectInstance; name is the plug-in identifier.
  EffectObject(HostState& host, ObjectKind kind, std::string name);
  static EffectObject* fromHandle(const void* handle);
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  bool isInstance() const { return kind == ObjectKind::EffectInstance; }
  ClipObject* findClip(const std::string& name) const;

  HostState& host;
  const ObjectKind kind;
  const std::string name;
  PropertyStore properties;
  ParamSetObject paramSet;
  std::vector<std::unique_ptr<ClipObject>> clips;  // in definition order
  InstanceState* instance = nullptr;               // set on the instance side
  std::mutex defineMutex;                          // clip and parameter definitions

 private:
  Registered<EffectObject> registration_{this};
};

}  // namespace recurva::host

#endif
