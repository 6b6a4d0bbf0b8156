// The property and suite calls a host answers while the bundle loads, describes itself, makes
// an instance and lets it go, with refusals, missing and mistyped properties, short dimensions,
// garbage values and failing calls chosen by the input, on hosts with and without the optional
// choice properties, overlays and suites.
//
// The calls to aim at are those the plug-in made on a well-behaved host (recorded once at
// start), so every fault lands on a call that really happens. Checked on every input: each step
// answers a status, no exception crosses into the host, and memory stays sound
// (AddressSanitizer, UndefinedBehaviorSanitizer).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "interposed_host.h"
#include "recurva/host/host.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"
#include "resident_bundle.h"

namespace {

namespace host = recurva::host;
using robust::FaultKind;
using robust::PropertyFault;
using robust::PropertyUse;
using robust::SuiteCall;
using robust::SuiteCallFault;

const OfxStatus kStatuses[] = {kOfxStatFailed,      kOfxStatErrUnknown,     kOfxStatErrValue,
                               kOfxStatErrBadIndex, kOfxStatErrMemory,      kOfxStatErrBadHandle,
                               kOfxStatErrFatal,    kOfxStatErrUnsupported, kOfxStatReplyDefault,
                               kOfxStatReplyNo};

const char* const kSuites[] = {kOfxImageEffectSuite, kOfxPropertySuite,    kOfxParameterSuite,
                               kOfxMemorySuite,      kOfxMultiThreadSuite, kOfxMessageSuite,
                               kOfxInteractSuite};

bool succeeded(OfxStatus s) { return s == kOfxStatOK || s == kOfxStatReplyDefault; }

// What the road from load to unload asks of a well-behaved host.
struct Road {
  std::vector<PropertyUse> properties;
  std::vector<SuiteCall> calls;
};

// Sends the steps of the road, each with its phase; stops at the first that fails.
void runRoad(host::Plugin& plugin, robust::InterposedHost& interposer) {
  // A fatal status may be the host's own answer handed back; only the count tells an exception.
  auto check = [&plugin](OfxStatus status, const char* step) {
    FUZZ_CHECK(plugin.exceptionsCrossed() == 0, "an exception crossed into the host in %s", step);
    return succeeded(status);
  };
  plugin.record().setHost(interposer.ofxHost());
  interposer.setPhase(kOfxActionLoad);
  if (!check(plugin.load(), "load")) return;
  interposer.setPhase(kOfxActionDescribe);
  if (check(plugin.describe(), "describe")) {
    interposer.setPhase(kOfxImageEffectActionDescribeInContext);
    if (check(plugin.describeInContext(kOfxImageEffectContextFilter), "describe in context")) {
      interposer.setPhase(kOfxActionCreateInstance);
      host::Instance instance(plugin);
      if (check(instance.create(), "create instance")) {
        interposer.setPhase(kOfxActionDestroyInstance);
        if (!check(instance.destroy(), "destroy instance")) {
          // The host failed its side of the destroy; it behaves and sends it again, and then
          // the instance must go (LeakSanitizer tells).
          interposer.disarm();
          check(instance.runAction(kOfxActionDestroyInstance).status, "destroy again");
        }
      }
    }
  }
  interposer.setPhase(kOfxActionUnload);
  check(plugin.unload(), "unload");
}

Road* gRoad = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keepBundleResident(RECURVA_BUNDLE_BINARY);
  host::Host clean;
  robust::InterposedHost interposer(clean);
  {
    auto plugin = host::Plugin::open(clean, RECURVA_BUNDLE_BINARY);
    runRoad(*plugin, interposer);
  }
  gRoad = new Road;
  for (const PropertyUse& use : interposer.propertyUses()) gRoad->properties.push_back(use);
  for (const SuiteCall& call : interposer.suiteCalls()) {
    if (call.phase != kOfxImageEffectActionRender) gRoad->calls.push_back(call);
  }
  FUZZ_CHECK(!gRoad->properties.empty() && !gRoad->calls.empty(), "nothing recorded");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader r(data, size);
  host::HostSettings settings;
  settings.numCPUs = 1;
  settings.choiceLabelOption = !r.chance(4);
  settings.choiceEnum = !r.chance(4);
  settings.supportsOverlays = r.chance(8);
  settings.supportsCustomInteract = r.chance(8);
  if (r.chance(16)) settings.missingSuites.insert(kSuites[r.byte() % 7]);

  std::vector<PropertyFault> propertyFaults;
  for (int n = r.byte() % 6; n > 0; --n) {
    const unsigned pick = r.byte() | (unsigned(r.byte()) << 8);
    const PropertyUse& use = gRoad->properties[pick % gRoad->properties.size()];
    const FaultKind kind = static_cast<FaultKind>(r.byte() % 5);
    const OfxStatus status = kStatuses[r.byte() % (sizeof kStatuses / sizeof kStatuses[0])];
    propertyFaults.push_back({use.phase, use.setType, use.property, use.access, kind, status, {}});
  }
  std::vector<SuiteCallFault> callFaults;
  for (int n = r.byte() % 3; n > 0; --n) {
    const SuiteCall& call = gRoad->calls[r.byte() % gRoad->calls.size()];
    callFaults.push_back({call, kStatuses[r.byte() % (sizeof kStatuses / sizeof kStatuses[0])]});
  }

  host::Host hostile(settings);
  robust::InterposedHost interposer(hostile);
  interposer.arm(propertyFaults, callFaults);
  auto plugin = host::Plugin::open(hostile, RECURVA_BUNDLE_BINARY);
  runRoad(*plugin, interposer);
  return 0;
}
