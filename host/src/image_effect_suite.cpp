// "OfxImageEffectSuite" version 1: effect and clip property sets, clip definition and lookup,
// image fetch and release, abort and image memory.
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "effect_objects.h"
#include "fetched_images.h"
#include "handle_registry.h"
#include "host_state.h"
#include "instance_state.h"
#include "regions_of_interest.h"
#include "suites.h"

namespace recurva::host {
namespace {

// One image handed to the plug-in. It owns the property set and a share of the pixels; the
// instance pointer is borrowed.
struct FetchedImage {
  std::unique_ptr<PropertyStore> properties;
  std::shared_ptr<Image> image;  // held until release, even if the clip is reconnected
  InstanceState* instance;
};

// The images handed out and not yet released, for all instances in the process. The key is the
// address of the property store, so release() depends on the handle being that same address.
class FetchedImages {
 public:
  static FetchedImages& instance() {
    static FetchedImages images;
    return images;
  }
  void add(FetchedImage image) {
    std::lock_guard lock(mutex_);
    // Taken before the move, which leaves image.properties null.
    const PropertyStore* key = image.properties.get();
    live_.emplace(key, std::move(image));
  }
  // The instance the image was fetched for, or null when the handle is no live image.
  InstanceState* release(const void* handle) {
    std::lock_guard lock(mutex_);
    // The handle is compared as an address and not followed, so a stale or foreign one is simply
    // not found. A second release of the same handle ends here too.
    auto found = live_.find(static_cast<const PropertyStore*>(handle));
    if (found == live_.end()) return nullptr;
    InstanceState* owner = found->second.instance;
    // Destroys the property set and gives up the share of the image, so the owner is read out
    // first.
    live_.erase(found);
    return owner;
  }
  // Drops what the plug-in left unreleased. Without it, entries would keep a pointer to an
  // instance that is gone, and a late release would count on it.
  void forget(const InstanceState* instance) {
    std::lock_guard lock(mutex_);
    for (auto it = live_.begin(); it != live_.end();) {
      it = it->second.instance == instance ? live_.erase(it) : std::next(it);
    }
  }

 private:
  // Guards live_, since a plug-in may fetch and release from several render threads at once.
  std::mutex mutex_;
  std::unordered_map<const PropertyStore*, FetchedImage> live_;
};

// Memory the plug-in asked for through imageMemoryAlloc.
struct MemoryBlock {
  // The bytes start as zero. A size that cannot be had throws, and imageMemoryAlloc turns that
  // into a status.
  explicit MemoryBlock(std::size_t size) : bytes(size) {}
  std::vector<unsigned char> bytes;
  // Locks not yet matched by an unlock. The bytes do not move either way; the count lets a surplus
  // unlock be refused.
  int locks = 0;
  Registered<MemoryBlock> registration{this};
};

// Serves descriptors and instances alike. As in the other functions here, the handle is checked
// before the result pointer, so a call wrong in both ways reports the bad handle.
OfxStatus getPropertySet(OfxImageEffectHandle effectHandle, OfxPropertySetHandle* propHandle) {
  EffectObject* effect = EffectObject::fromHandle(effectHandle);
  if (effect == nullptr) return kOfxStatErrBadHandle;
  if (propHandle == nullptr) return kOfxStatErrValue;
  *propHandle = effect->properties.handle();
  return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle effectHandle, OfxParamSetHandle* paramSet) {
  EffectObject* effect = EffectObject::fromHandle(effectHandle);
  if (effect == nullptr) return kOfxStatErrBadHandle;
  if (paramSet == nullptr) return kOfxStatErrValue;
  *paramSet = effect->paramSet.handle();
  return kOfxStatOK;
}

// Clips are declared on a descriptor; on an instance the call is refused as a bad handle. The
// property set is optional and may be asked for with null.
OfxStatus clipDefine(OfxImageEffectHandle effectHandle, const char* name,
                     OfxPropertySetHandle* propertySet) {
  EffectObject* effect = EffectObject::fromHandle(effectHandle);
  if (effect == nullptr || effect->isInstance()) return kOfxStatErrBadHandle;
  if (name == nullptr) return kOfxStatErrValue;
  // The settings can name clips whose definition fails with a chosen status. This comes before the
  // duplicate test, so a refused clip is not added to the effect.
  const auto& refused = effect->host.settings().refusedClipDefines;
  if (auto found = refused.find(name); found != refused.end()) return found->second;
  // Covers the search and the insertion together; otherwise two threads defining one name could
  // both find it free.
  std::lock_guard lock(effect->defineMutex);
  if (effect->findClip(name) != nullptr) return kOfxStatErrExists;
  // Each clip is allocated on its own, so handles already given out stay valid when the vector
  // grows.
  effect->clips.push_back(std::make_unique<ClipObject>(*effect, name, ObjectKind::ClipDescriptor));
  if (propertySet != nullptr) *propertySet = effect->clips.back()->properties.handle();
  return kOfxStatOK;
}

// The counterpart of clipDefine: instances only, and the clip must exist already.
OfxStatus clipGetHandle(OfxImageEffectHandle effectHandle, const char* name,
                        OfxImageClipHandle* clipHandle, OfxPropertySetHandle* propertySet) {
  EffectObject* effect = EffectObject::fromHandle(effectHandle);
  if (effect == nullptr || !effect->isInstance()) return kOfxStatErrBadHandle;
  if (name == nullptr || clipHandle == nullptr) return kOfxStatErrValue;
  // These refusals hold while the create action runs, when Instance::create() has set the flag.
  // Later calls for the same clip get its handle.
  if (effect->instance != nullptr && effect->instance->creating) {
    const auto& refused = effect->instance->options.refusedClipHandles;
    if (auto found = refused.find(name); found != refused.end()) return found->second;
  }
  ClipObject* clip = effect->findClip(name);
  if (clip == nullptr) return kOfxStatErrUnknown;
  *clipHandle = clip->handle();
  if (propertySet != nullptr) *propertySet = clip->properties.handle();
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clipHandle, OfxPropertySetHandle* propHandle) {
  ClipObject* clip = ClipObject::fromHandle(clipHandle);
  if (clip == nullptr) return kOfxStatErrBadHandle;
  if (propHandle == nullptr) return kOfxStatErrValue;
  *propHandle = clip->properties.handle();
  return kOfxStatOK;
}

// Builds the property set the plug-in sees for one fetched image. The values are copied as they
// stand at the fetch, while the data property points into the image itself, so the image must
// outlive the set; FetchedImage keeps both together.
std::unique_ptr<PropertyStore> describeImage(const HostSettings& settings, const Image& image,
                                             const std::string& clip) {
  auto properties = std::make_unique<PropertyStore>(
      settings, imageTable(), PropertyOwner{ObjectKind::Image, clip, kOfxTypeImage, ""});
  const OfxRectI b = image.bounds();
  const OfxRectI rod = image.regionOfDefinition;
  properties->put(kOfxImageEffectPropComponents, componentsName(image.components()));
  properties->put(kOfxImageEffectPropPixelDepth, depthName(image.depth()));
  properties->put(kOfxImageEffectPropPreMultiplication, image.premultiplication);
  properties->put(kOfxImageEffectPropRenderScale,
                  std::vector<double>{image.renderScale.x, image.renderScale.y});
  properties->put(kOfxImagePropBounds, std::vector<int>{b.x1, b.y1, b.x2, b.y2});
  // The property holds a plain void pointer, and for the Output image the plug-in writes its
  // result through it.
  properties->putPointer(kOfxImagePropData, const_cast<void*>(image.data()));
  properties->put(kOfxImagePropField, image.field);
  properties->put(kOfxImagePropPixelAspectRatio, image.pixelAspectRatio);
  properties->put(kOfxImagePropRegionOfDefinition,
                  std::vector<int>{rod.x1, rod.y1, rod.x2, rod.y2});
  properties->put(kOfxImagePropRowBytes, image.rowBytes());
  // Clip name and address of the image, so two fetches of one image from one clip give the same
  // identifier.
  properties->put(kOfxImagePropUniqueIdentifier,
                  clip + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(&image)));
  return properties;
}

// Picks the image in steps: the connected image or the current output, then the cut made for this
// render if there is one. The result is registered until clipReleaseImage gets its handle back.
OfxStatus clipGetImage(OfxImageClipHandle clipHandle, OfxTime time, const OfxRectD* /*region*/,
                       OfxPropertySetHandle* imageHandle) {
  ClipObject* clip = ClipObject::fromHandle(clipHandle);
  if (clip == nullptr || clip->effect.instance == nullptr) return kOfxStatErrBadHandle;
  if (imageHandle == nullptr) return kOfxStatErrValue;
  InstanceState& instance = *clip->effect.instance;
  // Counted before the checks that follow, so attempts that fail for the time, a configured
  // failure or a missing image count as well.
  instance.countImageFetch(clip->name);
  if (std::isnan(time)) return kOfxStatErrValue;
  const auto& failures = instance.host.settings().failImageFetch;
  if (auto found = failures.find(clip->name); found != failures.end()) return found->second;
  // The image as the render cut it to the region of interest; whatever region is asked here,
  // it covers what the plug-in said it needs.
  std::shared_ptr<Image> image =
      clip->name == kOfxImageEffectOutputClipName ? instance.output : clip->image;
  // The output of the last render stays in the instance, but the plug-in may fetch it only while a
  // render action runs.
  if (clip->name == kOfxImageEffectOutputClipName && !instance.rendering) image = nullptr;
  if (instance.rendering) {
    if (auto cut = instance.renderInputs.find(clip->name); cut != instance.renderInputs.end()) {
      image = cut->second;
    }
  }
  // Reached for an unconnected input, among others; the plug-in gets no handle and has nothing to
  // release.
  if (image == nullptr) return kOfxStatFailed;
  auto properties = describeImage(instance.host.settings(), *image, clip->name);
  *imageHandle = properties->handle();
  // From here the registry owns the property set, which is why its handle is read before the move.
  FetchedImages::instance().add({std::move(properties), image, &instance});
  instance.countImageHandedOut();
  return kOfxStatOK;
}

// The registry entry goes first and names the instance; the instance then lowers its count of
// images still out.
OfxStatus clipReleaseImage(OfxPropertySetHandle imageHandle) {
  InstanceState* instance = FetchedImages::instance().release(imageHandle);
  if (instance == nullptr) return kOfxStatErrBadHandle;
  instance->countImageRelease();
  return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clipHandle, OfxTime time, OfxRectD* bounds) {
  ClipObject* clip = ClipObject::fromHandle(clipHandle);
  if (clip == nullptr || clip->effect.instance == nullptr) return kOfxStatErrBadHandle;
  if (bounds == nullptr || std::isnan(time)) return kOfxStatErrValue;
  const InstanceState& instance = *clip->effect.instance;
  // The output of a filter covers its source; without one, the project.
  const ClipObject* source = clip;
  if (clip->name == kOfxImageEffectOutputClipName) {
    // Null when the effect has no such clip, as in a generator; the project rectangle below then
    // answers for the output.
    source = clip->effect.findClip(kOfxImageEffectSimpleSourceClipName);
  }
  if (source != nullptr && source->image != nullptr) {
    const Image& image = *source->image;
    *bounds = canonicalOf(image.regionOfDefinition, image.renderScale, image.pixelAspectRatio);
  } else if (clip->name == kOfxImageEffectOutputClipName) {
    // From the offset to offset plus size: an offset of (10, 0) and a size of (100, 50) give 10,
    // 0, 110, 50. An input without an image gets an empty region instead.
    const InstanceOptions& options = instance.options;
    *bounds = {options.projectOffset.x, options.projectOffset.y,
               options.projectOffset.x + options.projectSize.x,
               options.projectOffset.y + options.projectSize.y};
  } else {
    *bounds = {0.0, 0.0, 0.0, 0.0};
  }
  return kOfxStatOK;
}

// Returns a flag, not a status, so an unknown handle or a descriptor reads as "do not abort".
int abortRender(OfxImageEffectHandle effectHandle) {
  EffectObject* effect = EffectObject::fromHandle(effectHandle);
  if (effect == nullptr || effect->instance == nullptr) return 0;
  return effect->instance->pollAbort() ? 1 : 0;
}

OfxStatus imageMemoryAlloc(OfxImageEffectHandle instanceHandle, size_t nBytes,
                           OfxImageMemoryHandle* memoryHandle) {
  // A null instance is accepted, as the memory is not tied to one; a handle that is given must be
  // known.
  if (instanceHandle != nullptr && EffectObject::fromHandle(instanceHandle) == nullptr) {
    return kOfxStatErrBadHandle;
  }
  if (memoryHandle == nullptr) return kOfxStatErrValue;
  // The plug-in calls through a C interface, so allocation failures become a status instead of
  // leaving as exceptions. The block belongs to the plug-in until it calls imageMemoryFree.
  try {
    *memoryHandle = reinterpret_cast<OfxImageMemoryHandle>(new MemoryBlock(nBytes));
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (const std::length_error&) {
    // A size past what a vector may hold at all, which no memory holds either.
    return kOfxStatErrMemory;
  }
  return kOfxStatOK;
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle memoryHandle) {
  MemoryBlock* block = HandleRegistry<MemoryBlock>::instance().find(memoryHandle);
  if (block == nullptr) return kOfxStatErrBadHandle;
  // Ends the bytes as well, so pointers obtained from imageMemoryLock are invalid from here.
  delete block;
  return kOfxStatOK;
}

// Returns the same address at each call. Locks nest: two of them take two unlocks to bring the
// count back to zero.
OfxStatus imageMemoryLock(OfxImageMemoryHandle memoryHandle, void** returnedPtr) {
  MemoryBlock* block = HandleRegistry<MemoryBlock>::instance().find(memoryHandle);
  if (block == nullptr) return kOfxStatErrBadHandle;
  if (returnedPtr == nullptr) return kOfxStatErrValue;
  ++block->locks;
  *returnedPtr = block->bytes.data();
  return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle memoryHandle) {
  MemoryBlock* block = HandleRegistry<MemoryBlock>::instance().find(memoryHandle);
  if (block == nullptr) return kOfxStatErrBadHandle;
  // Keeps the count from going below zero.
  if (block->locks == 0) return kOfxStatErrValue;
  --block->locks;
  return kOfxStatOK;
}

// The order must match the fields of the suite struct. imageMemoryFree and imageMemoryUnlock have
// the same signature, so swapping them would still compile.
const OfxImageEffectSuiteV1 kImageEffectSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,        imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock,
};

}  // namespace

// Called from the destructor of InstanceState, while the pointer still names a live object.
void forgetImagesOf(const InstanceState* instance) { FetchedImages::instance().forget(instance); }

// The table is static, so the plug-in may keep the pointer as long as the host's code is loaded.
const OfxImageEffectSuiteV1* imageEffectSuite() { return &kImageEffectSuite; }

}  // namespace recurva::host
