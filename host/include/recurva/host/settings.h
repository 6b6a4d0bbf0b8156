// How the host behaves: one plain struct of options, each with the default of a well-behaved
// host. Tests change a field to play a host that lacks a suite, refuses a property, fails an
// image fetch or stops a render early; the plug-in must cope with all of them.
//
// Conventions: names are the OpenFX strings ("OfxPropLabel", "OfxMultiThreadSuite", clip and
// parameter names as the plug-in defined them). A status given here is what the host answers
// instead of doing the work. Handles withheld from one instance while it is created are set
// per instance, in InstanceOptions (instance.h).
#ifndef RECURVA_HOST_SETTINGS_H
#define RECURVA_HOST_SETTINGS_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ofxCore.h"

namespace recurva::host {

// The processors the calling thread may run on: its affinity mask where the system has one
// (taskset, container CPU sets), else every processor, at least 1. More threads than that
// would only take turns.
unsigned availableCPUs();

// The kinds of object that carry a property set; each kind has its own table of properties.
enum class ObjectKind {
  Host,
  EffectDescriptor,  // the describe and describe-in-context handles
  EffectInstance,
  ClipDescriptor,
  ClipInstance,
  Image,
  ParamSet,  // the property set of a parameter set, descriptor or instance side
  ParamDescriptor,
  ParamInstance,
  ActionInArgs,
  ActionOutArgs,
};

const char* objectKindName(ObjectKind kind);  // "effect descriptor", "clip instance", ...

// One property on one kind of object. An empty objectName matches every object of the kind;
// otherwise only the clip, parameter or action of that name.
struct PropertyRule {
  PropertyRule(ObjectKind kind, std::string property, OfxStatus status = kOfxStatErrUnknown,
               std::string objectName = "")
      : kind(kind),
        property(std::move(property)),
        status(status),
        objectName(std::move(objectName)) {}

  ObjectKind kind;
  std::string property;
  OfxStatus status;  // used by refusedWrites only
  std::string objectName;
};

struct HostSettings {
  // Suites fetchSuite answers null for, by suite name (every version).
  std::set<std::string> missingSuites;
  // Host properties "OfxImageEffectPropSupportsOverlays" and
  // "OfxParamHostPropSupportsCustomInteract". The interact suite is offered either way unless
  // it is listed in missingSuites.
  bool supportsOverlays = false;
  bool supportsCustomInteract = false;
  // Whether choice parameters carry "OfxParamPropChoiceLabelOption" (an extension) and
  // "OfxParamPropChoiceEnum".
  bool choiceLabelOption = true;
  bool choiceEnum = true;
  // Plug-in writes of these properties answer the rule's status and change nothing.
  std::vector<PropertyRule> refusedWrites;
  // These properties do not exist on the object: every get and set answers kOfxStatErrUnknown.
  std::vector<PropertyRule> missingProperties;
  // clipDefine / paramDefine of these names answer the status and define nothing.
  std::map<std::string, OfxStatus> refusedClipDefines;
  std::map<std::string, OfxStatus> refusedParamDefines;
  // Instance side: the parameter of this name reports another "OfxParamPropType" (its values
  // are still read as its real type).
  std::map<std::string, std::string> paramTypeOverrides;
  // What multiThreadNumCPUs reports and how many threads the pool keeps (at least 1 is used).
  unsigned numCPUs = availableCPUs();
  // Renders that may each have numCPUs pool threads at once (at least 1): the pool grows to that
  // many times numCPUs threads when renders meet, so that one render's idle threads at the end of
  // its bands do not hold up another instance's render.
  unsigned concurrentRenders = 1;
  // multiThread answers this status without running anything.
  std::optional<OfxStatus> multiThreadStatus;
  // abort() answers true from poll number N of each render on (0 = the first poll); -1 never.
  long abortAfterPolls = -1;
  // clipGetImage on this clip answers the status and hands out no image.
  std::map<std::string, OfxStatus> failImageFetch;
};

}  // namespace recurva::host

#endif
