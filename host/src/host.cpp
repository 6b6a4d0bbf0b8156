// The host: its own property set, the suites it offers, its thread pool and counters.
#include "recurva/host/host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "host_state.h"
#include "instance_state.h"
#include "suites.h"

namespace recurva::host {
namespace {

// Ties each live host to a numbered slot, so that the plain C function a plug-in calls to fetch
// suites can find its way back to the right HostState. Construction claims a slot, picks the
// function compiled for that slot and puts it in the record handed to plug-ins; destruction
// empties the slot. A HostState also runs multiThread calls on its pool and logs them with posted
// messages under one mutex. Host only forwards to this shared state. A null entry is a free slot.
std::array<std::atomic<HostState*>, kMaxHosts> gHostSlots{};

int claimSlot(HostState* host) {
  for (int slot = 0; slot < kMaxHosts; ++slot) {
    // Reset on every round, because a failed exchange writes the slot's occupant into it. The
    // atomic exchange keeps two hosts built at the same time from taking the same slot.
    HostState* expected = nullptr;
    if (gHostSlots[slot].compare_exchange_strong(expected, host)) return slot;
  }
  throw std::runtime_error("too many hosts alive at once (at most " + std::to_string(kMaxHosts) +
                           ")");
}

// Filled at construction, before the host's slot or pool exist, so it needs the settings only.
void describeHost(PropertyStore& properties, const HostSettings& settings) {
  properties.put("OfxPropName", "recurva.host");
  properties.put("OfxPropLabel", "Recurva host");
  properties.put("OfxPropAPIVersion", std::vector<int>{1, 4});
  properties.put("OfxPropVersion", std::vector<int>{1, 0, 0});
  properties.put("OfxPropVersionLabel", "1.0");
  // No user interface: renders run in the background, as on a render farm.
  properties.put("OfxImageEffectHostPropIsBackground", 1);
  properties.put("OfxImageEffectPropSupportsOverlays", settings.supportsOverlays ? 1 : 0);
  properties.put("OfxParamHostPropSupportsCustomInteract", settings.supportsCustomInteract ? 1 : 0);
  // In OpenFX, -1 stands for no limit.
  properties.put("OfxParamHostPropMaxParameters", -1);
  // Pages are not shown: no limit, and no grid of rows and columns.
  properties.put("OfxParamHostPropMaxPages", -1);
  properties.put("OfxParamHostPropPageRowColumnCount", std::vector<int>{0, 0});
  // A command line sets neither the frame rate nor the fielding of a plug-in's output.
  properties.put("OfxImageEffectPropSetableFrameRate", 0);
  properties.put("OfxImageEffectPropSetableFielding", 0);
  // The Output clip takes the depth the plug-in's clip preferences ask for, whatever the inputs'.
  properties.put("OfxImageEffectPropMultipleClipDepths", 1);
  // Clip preferences are checked against this list: an Output depth other than the host's own
  // choice is refused unless it appears here and the plug-in declares it too.
  properties.put("OfxImageEffectPropSupportedPixelDepths",
                 std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat});
  properties.put("OfxParamHostPropSupportsBooleanAnimation", 1);
  properties.put("OfxParamHostPropSupportsChoiceAnimation", 1);
  properties.put("OfxParamHostPropSupportsStringAnimation", 1);
  properties.put("OfxParamHostPropSupportsCustomAnimation", 0);
  // Checked in the same way for the Output clip's components, together with what that clip
  // declares.
  properties.put("OfxImageEffectPropSupportedComponents",
                 std::vector<std::string>{kOfxImageComponentRGBA, kOfxImageComponentRGB,
                                          kOfxImageComponentAlpha});
  properties.put(
      "OfxImageEffectPropSupportedContexts",
      std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                               kOfxImageEffectContextGenerator});
}

// A C function pointer carries no data, so the slot is compiled into the function and each slot
// has its own.
template <int Slot>
const void* fetchSuiteAt(OfxPropertySetHandle host, const char* suiteName, int suiteVersion) {
  HostState* state = HostState::inSlot(Slot);
  // The slot may be empty or taken by a later host, so the handle must also be that of the host
  // now in it.
  if (state == nullptr || host != state->properties().handle()) return nullptr;
  return state->fetchSuite(suiteName, suiteVersion);
}

// Expands to one function for each slot, entry i serving slot i.
template <std::size_t... Slot>
std::array<FetchSuiteFunction, sizeof...(Slot)> fetchSuiteTable(std::index_sequence<Slot...>) {
  return {fetchSuiteAt<int(Slot)>...};
}

}  // namespace

// The index is not checked; it has to come from claimSlot, which gives 0 to kMaxHosts - 1.
FetchSuiteFunction fetchSuiteFunction(int hostSlot) {
  static const auto table = fetchSuiteTable(std::make_index_sequence<kMaxHosts>{});
  return table[hostSlot];
}

HostState* HostState::inSlot(int slot) {
  return slot >= 0 && slot < kMaxHosts ? gHostSlots[slot].load() : nullptr;
}

// Later members are built from earlier ones: the record needs the property handle and the slot,
// and the pool needs numCPUs_. Zeros are raised to 1, so 8 CPUs with 2 concurrent renders give the
// pool 8 and 16, and 0 with 0 gives 1 and 1.
HostState::HostState(HostSettings settings)
    : settings_(std::move(settings)),
      numCPUs_(std::max(1u, settings_.numCPUs)),
      slot_(claimSlot(this)),
      properties_(settings_, hostTable(), {ObjectKind::Host, "", kOfxTypeImageEffectHost, ""}),
      record_{properties_.handle(), fetchSuiteFunction(slot_)},
      pool_(numCPUs_, numCPUs_ * std::max(1u, settings_.concurrentRenders)) {
  describeHost(properties_, settings_);
}

HostState::~HostState() { gHostSlots[slot_] = nullptr; }

const void* HostState::fetchSuite(const char* suiteName, int suiteVersion) const {
  if (suiteName == nullptr) return nullptr;
  const std::string name = suiteName;
  // Goes by name alone, so a suite listed as missing is withheld in every version.
  if (settings_.missingSuites.count(name) != 0) return nullptr;
  // Versions must match exactly; a newer or older one gets null, not the nearest. Suites fetched
  // with slot_ are tied to this host.
  if (suiteVersion == 1) {
    if (name == kOfxPropertySuite) return propertySuite();
    if (name == kOfxImageEffectSuite) return imageEffectSuite();
    if (name == kOfxParameterSuite) return parameterSuite();
    if (name == kOfxMemorySuite) return memorySuite();
    if (name == kOfxMultiThreadSuite) return multiThreadSuite(slot_);
    if (name == kOfxMessageSuite) return messageSuiteV1(slot_);
    if (name == kOfxInteractSuite) return interactSuite();
  }
  if (suiteVersion == 2 && name == kOfxMessageSuite) return messageSuiteV2(slot_);
  return nullptr;
}

OfxStatus HostState::multiThread(OfxThreadFunctionV1* func, unsigned nThreads, void* customArg) {
  MultiThreadCall call{nThreads, 0, kOfxStatOK};
  // A status set in the settings comes before all other checks and is returned without running the
  // function, even if it is OK.
  if (settings_.multiThreadStatus) {
    call.status = *settings_.multiThreadStatus;
  } else if (ThreadPool::onPoolThread()) {
    call.status = kOfxStatErrExists;  // no nesting: the pool would wait on itself
  } else if (func == nullptr) {
    call.status = kOfxStatErrValue;
  } else {
    // 0 asks for as many threads as there are CPUs; more than that are not launched.
    call.launched = nThreads == 0 ? numCPUs_ : std::min(nThreads, numCPUs_);
    // With 4 CPUs, a request for 0 launches 4, 3 launches 3 and 10 launches 4.
    pool_.run(func, call.launched, customArg);
  }
  {
    // Locked only after the run: a job that posts a message needs this mutex too and would block
    // if it were held meanwhile.
    std::lock_guard lock(countersMutex_);
    multiThreadCalls_.push_back(call);
  }
  // Refused calls are counted as well. The instance is null when the action was sent to the
  // plug-in as a whole.
  if (InstanceState* instance = currentCall().instance) instance->countMultiThread(call);
  return call.status;
}

void HostState::recordMessage(const PostedMessage& message) {
  std::lock_guard lock(countersMutex_);
  messages_.push_back(message);
}

// Copies taken under one lock, so calls and messages belong to the same moment. The thread count
// comes from the pool and is not cleared by resetCounters().
HostCounters HostState::counters() const {
  std::lock_guard lock(countersMutex_);
  return {multiThreadCalls_, messages_, pool_.threadsStarted()};
}

void HostState::resetCounters() {
  std::lock_guard lock(countersMutex_);
  multiThreadCalls_.clear();
  messages_.clear();
}

// Shared because each open plug-in holds the state too, which keeps the slot and the record valid
// after the Host itself is gone.
Host::Host(HostSettings settings) : state_(std::make_shared<HostState>(std::move(settings))) {}
Host::~Host() = default;

const HostSettings& Host::settings() const { return state_->settings(); }
OfxHost* Host::ofxHost() { return state_->record(); }
const PropertySet& Host::properties() const { return state_->properties(); }
const void* Host::fetchSuite(const char* suiteName, int suiteVersion) const {
  return state_->fetchSuite(suiteName, suiteVersion);
}
HostCounters Host::counters() const { return state_->counters(); }
void Host::resetCounters() { state_->resetCounters(); }

}  // namespace recurva::host
