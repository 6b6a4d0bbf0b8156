#include "processor_bench.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "bench_counters.h"
#include "recurva/host/host.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"

namespace recurva::bench {
namespace {

// The bundle of this build, or the one RECURVA_BENCH_BUNDLE names (to time another build of
// the effect against the same host and pictures).
std::string bundlePath() {
  const char* other = std::getenv("RECURVA_BENCH_BUNDLE");
  return other && *other ? other : RECURVA_BENCH_BUNDLE;
}

// The host, the loaded bundle and one instance set up for a case. Members in this order so
// that the instance goes before the bundle and the bundle before the host.
class BundleRig {
 public:
  explicit BundleRig(const FrameCase& c)
      : host_(settingsFor(c)), plugin_(host::Plugin::open(host_, bundlePath())) {
    plugin_->loadAndDescribe();
    instance_ = std::make_unique<host::Instance>(*plugin_);
    createStatus_ = instance_->create();
    if (createStatus_ != kOfxStatOK) return;
    instance_->setOutputFormat(c.pixels.depth, c.pixels.components);
    instance_->connectSource(casePicture(c));
    const OfxPointD centre{0.5 * kFrameWidth, 0.5 * kFrameHeight};
    instance_->setParam("center", host::ParamValue(centre));
    instance_->setParam("position", host::ParamValue(centre));
    instance_->setParam("minDepth", host::ParamValue(c.depths.minDepth));
    instance_->setParam("maxDepth", host::ParamValue(c.depths.maxDepth));
    request_.window = {0, 0, kFrameWidth, kFrameHeight};
  }

  OfxStatus createStatus() const { return createStatus_; }
  OfxStatus render() { return instance_->render(request_); }

 private:
  static host::HostSettings settingsFor(const FrameCase& c) {
    host::HostSettings settings;
    settings.numCPUs = c.threads;
    return settings;
  }

  host::Host host_;
  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<host::Instance> instance_;
  OfxStatus createStatus_ = kOfxStatFailed;
  host::RenderRequest request_;
};

}  // namespace

void processorBench(benchmark::State& state, FrameCase c) {
  BundleRig rig(c);
  if (rig.createStatus() != kOfxStatOK) {
    state.SkipWithError("the bundle did not create an instance");
    return;
  }
  for (auto _ : state) {
    const OfxStatus status = rig.render();
    if (status != kOfxStatOK) {
      state.SkipWithError(("render answered status " + std::to_string(status)).c_str());
      break;
    }
  }
  setFrameCounters(state, c.depths);
}

}  // namespace recurva::bench
