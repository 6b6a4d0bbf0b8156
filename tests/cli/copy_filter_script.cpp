// A script built into the scripted test plug-in: a filter that copies its source, with one
// parameter of no effect and no output point, so the command line meets a plug-in that is
// not Recurva without any third-party bundle. It asks to be a single instance and refuses to
// create a second while one lives.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "ofxImageEffect.h"
#include "scripted_plugin.h"

// A float RGBA copy filter driven by action strings. A load-time initializer hands copyFilter to
// scriptedPluginInstall, and copyFilter then sends each action it knows to one handler and passes
// that handler's status back. The handlers get their suites through the host that
// scriptedPluginHost returns, so they belong inside an action, not in load-time code. The two
// describe handlers declare the pixel layout that render's byte arithmetic relies on, and a
// mutex-guarded count ties instance creation to destruction.
extern "C" void scriptedPluginInstall(ScriptedAction action, void* script);
extern "C" OfxHost* scriptedPluginHost(void);

namespace {

// Fetched anew on each call and never cached, so the pointer always comes from the host that
// scriptedPluginHost returns at that moment.
const OfxPropertySuiteV1* propertySuite() {
  OfxHost* host = scriptedPluginHost();
  return static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, kOfxPropertySuite, 1));
}

const OfxImageEffectSuiteV1* effectSuite() {
  OfxHost* host = scriptedPluginHost();
  return static_cast<const OfxImageEffectSuiteV1*>(
      host->fetchSuite(host->host, kOfxImageEffectSuite, 1));
}

const OfxParameterSuiteV1* paramSuite() {
  OfxHost* host = scriptedPluginHost();
  return static_cast<const OfxParameterSuiteV1*>(
      host->fetchSuite(host->host, kOfxParameterSuite, 1));
}

OfxStatus describe(OfxImageEffectHandle effect) {
  const OfxPropertySuiteV1* props = propertySuite();
  OfxPropertySetHandle set = nullptr;
  if (effectSuite()->getPropertySet(effect, &set) != kOfxStatOK) return kOfxStatFailed;
  props->propSetString(set, kOfxPropLabel, 0, "Copy");
  props->propSetString(set, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
  // render counts four floats to a pixel, so adding a depth here means changing its pixelBytes
  // too.
  props->propSetString(set, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
  props->propSetInt(set, kOfxImageEffectPluginPropSingleInstance, 0, 1);
  return kOfxStatOK;
}

// Instances alive: a single-instance plug-in refuses a second.
int gInstances = 0;
std::mutex gInstancesMutex;

// The test and the increment share one lock, so two threads cannot both see zero. A refused
// creation leaves the count alone and needs no matching destroy.
OfxStatus createInstance() {
  const std::lock_guard<std::mutex> lock(gInstancesMutex);
  if (gInstances > 0) return kOfxStatFailed;
  ++gInstances;
  return kOfxStatOK;
}

// Brings the count back to zero, after which createInstance succeeds again.
OfxStatus destroyInstance() {
  const std::lock_guard<std::mutex> lock(gInstancesMutex);
  --gInstances;
  return kOfxStatOK;
}

OfxStatus describeInContext(OfxImageEffectHandle effect) {
  const OfxPropertySuiteV1* props = propertySuite();
  for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
    OfxPropertySetHandle clip = nullptr;
    if (effectSuite()->clipDefine(effect, name, &clip) != kOfxStatOK) return kOfxStatFailed;
    props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  }
  OfxParamSetHandle params = nullptr;
  OfxPropertySetHandle gain = nullptr;
  if (effectSuite()->getParamSet(effect, &params) != kOfxStatOK ||
      paramSuite()->paramDefine(params, kOfxParamTypeDouble, "gain", &gain) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  // render never reads this value, so setting it leaves the picture unchanged.
  props->propSetDouble(gain, kOfxParamPropDefault, 0, 1.0);
  return kOfxStatOK;
}

// Copies the render window of the source into the output, RGBA float rows.
OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
  const OfxPropertySuiteV1* props = propertySuite();
  const OfxImageEffectSuiteV1* suite = effectSuite();
  OfxTime time = 0;
  int window[4] = {0, 0, 0, 0};
  props->propGetDouble(inArgs, kOfxPropTime, 0, &time);
  props->propGetIntN(inArgs, kOfxImageEffectPropRenderWindow, 4, window);
  OfxImageClipHandle sourceClip = nullptr;
  OfxImageClipHandle outputClip = nullptr;
  OfxPropertySetHandle source = nullptr;
  OfxPropertySetHandle output = nullptr;
  // The output image comes last in the chain: whichever call fails, no image is held yet and the
  // early return has nothing to release.
  if (suite->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &sourceClip, nullptr) !=
          kOfxStatOK ||
      suite->clipGetHandle(effect, kOfxImageEffectOutputClipName, &outputClip, nullptr) !=
          kOfxStatOK ||
      suite->clipGetImage(outputClip, time, nullptr, &output) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  // Without a source image the output's pixels are left untouched, but the output is still
  // released and the failing status goes back to the host.
  OfxStatus status = suite->clipGetImage(sourceClip, time, nullptr, &source);
  if (status == kOfxStatOK) {
    void* to = nullptr;
    void* from = nullptr;
    int toBounds[4], fromBounds[4];
    int toRowBytes = 0, fromRowBytes = 0;
    props->propGetPointer(output, kOfxImagePropData, 0, &to);
    props->propGetPointer(source, kOfxImagePropData, 0, &from);
    props->propGetIntN(output, kOfxImagePropBounds, 4, toBounds);
    props->propGetIntN(source, kOfxImagePropBounds, 4, fromBounds);
    props->propGetInt(output, kOfxImagePropRowBytes, 0, &toRowBytes);
    props->propGetInt(source, kOfxImagePropRowBytes, 0, &fromRowBytes);
    const int pixelBytes = 4 * sizeof(float);
    for (int y = window[1]; y < window[3]; ++y) {
      // The data pointer addresses the pixel at the bounds' lower corner, so offsets are taken
      // from there. The signed type keeps the product right for a negative row stride.
      char* row = static_cast<char*>(to) + std::ptrdiff_t(y - toBounds[1]) * toRowBytes;
      // The whole window row is zeroed first, so pixels the source does not cover end up
      // transparent black. With a window of 0 to 64 and a source of 8 to 56, 1024 bytes are
      // cleared, then 768 are copied in, starting 128 bytes along.
      std::memset(row + std::ptrdiff_t(window[0] - toBounds[0]) * pixelBytes, 0,
                  std::size_t(window[2] - window[0]) * pixelBytes);
      if (y < fromBounds[1] || y >= fromBounds[3]) continue;
      const int x1 = window[0] > fromBounds[0] ? window[0] : fromBounds[0];
      const int x2 = window[2] < fromBounds[2] ? window[2] : fromBounds[2];
      // With no overlap the width would be zero or negative, and a negative one turns into a huge
      // size in memcpy: window 0 to 4 against source 8 to 56 gives x1 = 8, x2 = 4.
      if (x2 <= x1) continue;
      const char* in = static_cast<const char*>(from) +
                       std::ptrdiff_t(y - fromBounds[1]) * fromRowBytes +
                       std::ptrdiff_t(x1 - fromBounds[0]) * pixelBytes;
      std::memcpy(row + std::ptrdiff_t(x1 - toBounds[0]) * pixelBytes, in,
                  std::size_t(x2 - x1) * pixelBytes);
    }
    suite->clipReleaseImage(source);
  }
  suite->clipReleaseImage(output);
  return status;
}

OfxStatus copyFilter(void*, const char* action, const void* handle, OfxPropertySetHandle inArgs,
                     OfxPropertySetHandle) {
  OfxImageEffectHandle effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  if (std::strcmp(action, kOfxActionDescribe) == 0) return describe(effect);
  if (std::strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) {
    return describeInContext(effect);
  }
  if (std::strcmp(action, kOfxImageEffectActionRender) == 0) return render(effect, inArgs);
  if (std::strcmp(action, kOfxActionCreateInstance) == 0) return createInstance();
  if (std::strcmp(action, kOfxActionDestroyInstance) == 0) return destroyInstance();
  // Actions without a handler, such as load and unload, are left to the host's default behaviour.
  return kOfxStatReplyDefault;
}

// Installed as the module loads, before the host asks it anything.
const bool installed = [] {
  // The script pointer is null because copyFilter ignores its first argument. The constant exists
  // only so that its initializer makes this call.
  scriptedPluginInstall(copyFilter, nullptr);
  return true;
}();

}  // namespace
