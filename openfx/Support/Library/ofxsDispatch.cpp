// The action dispatch and the one place where exceptions become statuses.

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ofxsEffectInstance.h"
#include "ofxsException.h"
#include "ofxsFloatState.h"
#include "ofxsImageEffectArgs.h"
#include "ofxsImageEffectDescriptor.h"
#include "ofxsRegistry.h"
#include "ofxsSuites.h"

namespace OFX {
namespace Private {
namespace {

// Reports a null handle by throwing, which mainEntryStr turns into the status returned to the
// host. Callers use it before they change any state.
void requireHandle(const void* handle) {
  if (!handle) throw Exception::Suite(kOfxStatErrBadHandle);
}

// The entry point receives the handle as const void*, while the suites take a mutable effect
// handle; the const is dropped here, after the null check.
OfxImageEffectHandle effectHandle(const void* handle) {
  requireHandle(handle);
  return static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
}

// The instance of an instance action; a handle that carries none (never created, or a
// create-instance that failed) is a bad handle.
ImageEffect& instanceOf(const void* handle) {
  ImageEffect* instance = retrieveImageEffectPointer(effectHandle(handle));
  if (!instance) throw Exception::Suite(kOfxStatErrBadHandle);
  return *instance;
}

// throwOnFailure decides how a failed read ends: render passes true and the action is abandoned
// with an exception, the other actions pass false and carry on.
OfxPointD readRenderScale(const PropertySet& in, bool throwOnFailure) {
  return {in.propGetDouble(kOfxImageEffectPropRenderScale, 0, throwOnFailure),
          in.propGetDouble(kOfxImageEffectPropRenderScale, 1, throwOnFailure)};
}

// The four indices follow the field order of OfxRectI: x1, y1, x2, y2.
OfxRectI readRenderWindow(const PropertySet& in, bool throwOnFailure) {
  return {in.propGetInt(kOfxImageEffectPropRenderWindow, 0, throwOnFailure),
          in.propGetInt(kOfxImageEffectPropRenderWindow, 1, throwOnFailure),
          in.propGetInt(kOfxImageEffectPropRenderWindow, 2, throwOnFailure),
          in.propGetInt(kOfxImageEffectPropRenderWindow, 3, throwOnFailure)};
}

FieldEnum readField(const PropertySet& in) {
  return mapStringToFieldEnum(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
}

// Any nonzero value counts as set, and a failed read does not throw.
bool readFlag(const PropertySet& in, const char* property) {
  return in.propGetInt(property, 0, false) != 0;
}

// Time, window and scale are what a render cannot do without; the flags came with later
// versions of the standard and are read where the host has them.
RenderArguments readRenderArguments(const PropertySet& in) {
  RenderArguments args;
  args.time = in.propGetDouble(kOfxPropTime);
  args.renderScale = readRenderScale(in, true);
  args.renderWindow = readRenderWindow(in, true);
  args.fieldToRender = readField(in);
  args.sequentialRenderStatus = readFlag(in, kOfxImageEffectPropSequentialRenderStatus);
  args.interactiveRenderStatus = readFlag(in, kOfxImageEffectPropInteractiveRenderStatus);
  args.renderQualityDraft = readFlag(in, kOfxImageEffectPropRenderQualityDraft);
  return args;
}

// The arguments of actions whose default does nothing are read leniently: a host that lacks
// one of them must still get the default answer.
SequenceRenderArguments readSequenceRenderArguments(const PropertySet& in) {
  SequenceRenderArguments args;
  args.frameRange = {in.propGetDouble(kOfxImageEffectPropFrameRange, 0, false),
                     in.propGetDouble(kOfxImageEffectPropFrameRange, 1, false)};
  args.frameStep = in.propGetDouble(kOfxImageEffectPropFrameStep, 0, false);
  // isInteractive and interactiveRenderStatus come from two different properties, so one may be
  // set without the other.
  args.isInteractive = readFlag(in, kOfxPropIsInteractive);
  args.renderScale = readRenderScale(in, false);
  args.sequentialRenderStatus = readFlag(in, kOfxImageEffectPropSequentialRenderStatus);
  args.interactiveRenderStatus = readFlag(in, kOfxImageEffectPropInteractiveRenderStatus);
  return args;
}

// Shared by the begin, changed and end actions; the first and last of these use the reason alone.
InstanceChangedArgs readInstanceChangedArgs(const PropertySet& in) {
  InstanceChangedArgs args;
  args.reason = mapStringToInstanceChangeReason(in.propGetString(kOfxPropChangeReason, 0, false));
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = readRenderScale(in, false);
  return args;
}

// Asks the effect whether its output equals one of its clips at some time, and answers with that
// clip's name and time. An effect that returns true but leaves the clip null is treated as not
// being an identity, since there would be no name to report.
OfxStatus isIdentity(ImageEffect& effect, const PropertySet& in, const PropertySet& out) {
  IsIdentityArguments args;
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.fieldToRender = readField(in);
  args.renderWindow = readRenderWindow(in, false);
  args.renderScale = readRenderScale(in, false);
  Clip* identityClip = nullptr;
  // Starts at the requested time, so an effect that names a clip and leaves the time alone means
  // the same frame: asked at 10, it answers with that clip at 10.
  double identityTime = args.time;
  if (!effect.isIdentity(args, identityClip, identityTime) || !identityClip) {
    return kOfxStatReplyDefault;
  }
  out.propSetString(kOfxPropName, identityClip->name());
  out.propSetDouble(kOfxPropTime, identityTime);
  return kOfxStatOK;
}

OfxStatus regionOfDefinition(ImageEffect& effect, const PropertySet& in, const PropertySet& out) {
  RegionOfDefinitionArguments args;
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = readRenderScale(in, false);
  OfxRectD rod = {0.0, 0.0, 0.0, 0.0};
  // When the effect declines, the rectangle is dropped and out stays untouched, leaving the region
  // to the host's default.
  if (!effect.getRegionOfDefinition(args, rod)) return kOfxStatReplyDefault;
  out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, rod.x1, 0);
  out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, rod.y1, 1);
  out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, rod.x2, 2);
  out.propSetDouble(kOfxImageEffectPropRegionOfDefinition, rod.y2, 3);
  return kOfxStatOK;
}

OfxStatus regionsOfInterest(ImageEffect& effect, const PropertySet& in, const PropertySet& out) {
  RegionsOfInterestArguments args;
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = readRenderScale(in, false);
  args.regionOfInterest = {in.propGetDouble(kOfxImageEffectPropRegionOfInterest, 0, false),
                           in.propGetDouble(kOfxImageEffectPropRegionOfInterest, 1, false),
                           in.propGetDouble(kOfxImageEffectPropRegionOfInterest, 2, false),
                           in.propGetDouble(kOfxImageEffectPropRegionOfInterest, 3, false)};
  // The setter is built on the out-arguments and handed to the effect; whether it was used decides
  // the status. An effect that sets no region gets the default reply, so the host applies its own
  // rule. framesNeeded and clipPreferences follow the same pattern.
  RegionOfInterestSetter setter(out);
  effect.getRegionsOfInterest(args, setter);
  return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus framesNeeded(ImageEffect& effect, const PropertySet& in, const PropertySet& out) {
  FramesNeededArguments args;
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  FramesNeededSetter setter(out);
  effect.getFramesNeeded(args, setter);
  return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus clipPreferences(ImageEffect& effect, const PropertySet& out) {
  ClipPreferencesSetter setter(out);
  effect.getClipPreferences(setter);
  return setter.didSomething() ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus timeDomain(ImageEffect& effect, const PropertySet& out) {
  OfxRangeD range = {0.0, 0.0};
  // The zero range is a placeholder and is not reported: out is written when the effect returns
  // true, minimum at index 0 and maximum at index 1.
  if (!effect.getTimeDomain(range)) return kOfxStatReplyDefault;
  out.propSetDouble(kOfxImageEffectPropFrameRange, range.min, 0);
  out.propSetDouble(kOfxImageEffectPropFrameRange, range.max, 1);
  return kOfxStatOK;
}

void instanceChanged(ImageEffect& effect, const PropertySet& in) {
  const InstanceChangedArgs args = readInstanceChangedArgs(in);
  const std::string type = in.propGetString(kOfxPropType, 0, false);
  const std::string name = in.propGetString(kOfxPropName, 0, false);
  // A type that is neither parameter nor clip calls nothing, and the host still receives the
  // default reply from dispatch.
  if (type == kOfxTypeParameter) {
    effect.changedParam(args, name);
  } else if (type == kOfxTypeClip) {
    effect.changedClip(args, name);
  }
}

// The plug-in record takes ownership of the descriptor before the factory fills it. Moving the
// unique_ptr leaves the object where it is, so the reference taken beforehand stays valid. A
// repeated describe replaces the earlier descriptor.
OfxStatus describe(RegisteredPlugin& plugin, const void* handle) {
  auto desc = std::make_unique<ImageEffectDescriptor>(effectHandle(handle));
  ImageEffectDescriptor& held = *desc;
  plugin.description = std::move(desc);
  plugin.factory->describe(held);
  return kOfxStatOK;
}

OfxStatus describeInContext(RegisteredPlugin& plugin, const void* handle, const PropertySet& in) {
  OfxImageEffectHandle effect = effectHandle(handle);
  // Both handles are checked and the context is read before the map is touched, so a bad call
  // leaves the stored descriptions as they were.
  requireHandle(in.propSetHandle());
  const ContextEnum context = mapStringToContextEnum(in.propGetString(kOfxImageEffectPropContext));
  auto desc = std::make_unique<ImageEffectDescriptor>(effect);
  ImageEffectDescriptor& held = *desc;
  // One descriptor is kept per context; describing the same context again replaces its entry and
  // leaves the others alone.
  plugin.contextDescriptions[context] = std::move(desc);
  plugin.factory->describeInContext(held, context);
  return kOfxStatOK;
}

OfxStatus createInstance(RegisteredPlugin& plugin, const void* handle) {
  OfxImageEffectHandle effect = effectHandle(handle);
  OfxPropertySetHandle props = nullptr;
  // The context comes from the effect's own property set, not from the in-arguments. A failing
  // status is thrown here, before props is used.
  throwSuiteStatusException(effectSuite().getPropertySet(effect, &props));
  const ContextEnum context =
      mapStringToContextEnum(PropertySet(props).propGetString(kOfxImageEffectPropContext));
  // The instance records itself on the handle; the destroy action finds it there.
  plugin.factory->createInstance(effect, context);
  return kOfxStatOK;
}

// The factory goes first, while the descriptors and suites still exist for its cleanup; the suites
// are released last.
OfxStatus unload(RegisteredPlugin& plugin) {
  plugin.factory->unload();
  plugin.description.reset();
  plugin.contextDescriptions.clear();
  unloadSuites();
  return kOfxStatOK;
}

// Routes one action to its handler. The first group manages the plug-in and instance lifetimes and
// makes its own checks; the rest share the handle and argument checks below and run on an existing
// instance. Failures leave as exceptions.
OfxStatus dispatch(RegisteredPlugin& plugin, const char* actionName, const void* handle,
                   const PropertySet& in, const PropertySet& out) {
  // As a std::string the name is compared by its characters; comparing the raw pointers with the
  // constants would not do that.
  const std::string action = actionName;
  if (action == kOfxActionLoad) {
    // The suites are loaded before the factory's load, so that code can already use them.
    loadSuites();
    plugin.factory->load();
    return kOfxStatOK;
  }
  if (action == kOfxActionUnload) return unload(plugin);
  if (action == kOfxActionDescribe) return describe(plugin, handle);
  if (action == kOfxImageEffectActionDescribeInContext) {
    return describeInContext(plugin, handle, in);
  }
  if (action == kOfxActionCreateInstance) return createInstance(plugin, handle);
  if (action == kOfxActionDestroyInstance) {
    // instanceOf throws when the handle carries no instance, so the delete is reached with a real
    // object.
    delete &instanceOf(handle);
    return kOfxStatOK;
  }

  // The instance actions below need the handle, and some of them the argument sets, before
  // anything runs.
  const bool needsIn =
      action == kOfxImageEffectActionRender || action == kOfxImageEffectActionBeginSequenceRender ||
      action == kOfxImageEffectActionEndSequenceRender ||
      action == kOfxImageEffectActionIsIdentity ||
      action == kOfxImageEffectActionGetRegionOfDefinition ||
      action == kOfxImageEffectActionGetRegionsOfInterest ||
      action == kOfxImageEffectActionGetFramesNeeded || action == kOfxActionBeginInstanceChanged ||
      action == kOfxActionInstanceChanged || action == kOfxActionEndInstanceChanged;
  // Clip preferences and time domain appear here but not in needsIn: they take no in-arguments,
  // and a null in-handle is accepted for them.
  const bool needsOut = action == kOfxImageEffectActionIsIdentity ||
                        action == kOfxImageEffectActionGetRegionOfDefinition ||
                        action == kOfxImageEffectActionGetRegionsOfInterest ||
                        action == kOfxImageEffectActionGetFramesNeeded ||
                        action == kOfxImageEffectActionGetClipPreferences ||
                        action == kOfxImageEffectActionGetTimeDomain;
  // These four actions need the effect handle and neither argument set.
  const bool known = needsIn || needsOut || action == kOfxActionPurgeCaches ||
                     action == kOfxActionSyncPrivateData || action == kOfxActionBeginInstanceEdit ||
                     action == kOfxActionEndInstanceEdit;
  // Tested before the handle, so an action this code does not know gets the default reply even
  // with a null handle, instead of a bad-handle error.
  if (!known) return kOfxStatReplyDefault;
  requireHandle(handle);
  if (needsIn) requireHandle(in.propSetHandle());
  if (needsOut) requireHandle(out.propSetHandle());
  // Looked up after the argument checks, and before any effect method is called.
  ImageEffect& effect = instanceOf(handle);

  if (action == kOfxImageEffectActionRender) {
    // The arguments are read in full before render starts, so a missing time, scale or window
    // fails the action without running the effect.
    effect.render(readRenderArguments(in));
    return kOfxStatOK;
  }
  if (action == kOfxImageEffectActionIsIdentity) return isIdentity(effect, in, out);
  if (action == kOfxImageEffectActionGetRegionOfDefinition) {
    return regionOfDefinition(effect, in, out);
  }
  if (action == kOfxImageEffectActionGetRegionsOfInterest) {
    return regionsOfInterest(effect, in, out);
  }
  if (action == kOfxImageEffectActionGetFramesNeeded) return framesNeeded(effect, in, out);
  if (action == kOfxImageEffectActionGetClipPreferences) return clipPreferences(effect, out);
  if (action == kOfxImageEffectActionGetTimeDomain) return timeDomain(effect, out);
  if (action == kOfxImageEffectActionBeginSequenceRender) {
    effect.beginSequenceRender(readSequenceRenderArguments(in));
  } else if (action == kOfxImageEffectActionEndSequenceRender) {
    effect.endSequenceRender(readSequenceRenderArguments(in));
  } else if (action == kOfxActionPurgeCaches) {
    effect.purgeCaches();
  } else if (action == kOfxActionSyncPrivateData) {
    effect.syncPrivateData();
  } else if (action == kOfxActionBeginInstanceChanged) {
    effect.beginChanged(readInstanceChangedArgs(in).reason);
  } else if (action == kOfxActionInstanceChanged) {
    instanceChanged(effect, in);
  } else if (action == kOfxActionEndInstanceChanged) {
    effect.endChanged(readInstanceChangedArgs(in).reason);
  } else if (action == kOfxActionBeginInstanceEdit) {
    effect.beginEdit();
  } else if (action == kOfxActionEndInstanceEdit) {
    effect.endEdit();
  }
  // The notifications above have no result to report, so they end with the default reply even when
  // the effect handled them.
  return kOfxStatReplyDefault;
}

}  // namespace

// The boundary between the host and C++: every path returns a status, and exceptions thrown during
// lookup or dispatch are caught here so that none reaches the host. The plug-in is looked up
// first, so an unknown uid gives an error even when the action is null.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, const char* uid) {
  OfxStatus status = kOfxStatReplyDefault;
  // Every action computes in the effect's floating-point state, not the calling thread's.
  Private::FloatStateScope floatState;
  try {
    RegisteredPlugin* plugin = findRegisteredPlugin(uid);
    if (!plugin) return kOfxStatErrUnknown;
    if (!action) return kOfxStatReplyDefault;
    // The argument handles may be null at this point; they are wrapped as they are, and dispatch
    // rejects a null one where the action needs it.
    status = dispatch(*plugin, action, handle, PropertySet(inArgs), PropertySet(outArgs));
  } catch (const Exception::Suite& e) {
    status = e.status();
  } catch (const Exception::HostInadequate&) {
    status = kOfxStatErrMissingHostFeature;
  } catch (const Exception::PropertyUnknownToHost&) {
    status = kOfxStatErrMissingHostFeature;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler must stay ahead of the general
    // one, or running out of memory would be reported as a plain failure.
    status = kOfxStatErrMemory;
  } catch (const std::exception&) {
    status = kOfxStatFailed;
  } catch (...) {
    // Catches thrown values that do not derive from std::exception, such as an int.
    status = kOfxStatFailed;
  }
  return status;
}

}  // namespace Private
}  // namespace OFX
