#include "processor_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_counters.h"
#include "frame_check.h"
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
  const host::Image& output() const { return instance_->outputImage(); }
  // Only the rows [firstRow, endRow) of the frame, as one band of the processor would.
  OfxStatus renderRows(int firstRow, int endRow) {
    host::RenderRequest rows = request_;
    rows.window.y1 = firstRow;
    rows.window.y2 = endRow;
    return instance_->render(rows);
  }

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

// The name of a check: the run's kind and case.
std::string checkName(const char* what, const FrameCase& c) {
  return formatRunName({what, c.pixels.label, pictureLabel(c.picture), c.threads, c.depths});
}

}  // namespace

void processorBench(benchmark::State& state, FrameCase c) {
  BundleRig rig(c);
  if (rig.createStatus() != kOfxStatOK) {
    state.SkipWithError("the bundle did not create an instance");
    return;
  }
  // The first time the run starts, one frame before the timing, compared with the reference.
  const std::string wrong = checkedOnce(checkName("processor", c), [&] {
    const OfxStatus status = rig.render();
    return status != kOfxStatOK ? "render answered status " + std::to_string(status)
                                : differences(c, rig.output());
  });
  if (!wrong.empty()) {
    state.SkipWithError(wrong.c_str());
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

void bandsBench(benchmark::State& state, FrameCase c) {
  const unsigned bands = c.threads;
  c.threads = 1;
  BundleRig rig(c);
  if (rig.createStatus() != kOfxStatOK) {
    state.SkipWithError("the bundle did not create an instance");
    return;
  }
  // The processor's split of the frame's rows into that many bands (empty bands left out).
  const int chunk = std::max(1, static_cast<int>((kFrameHeight + bands - 1) / bands));
  std::vector<int> firstRows;
  for (int first = 0; first < kFrameHeight; first += chunk) firstRows.push_back(first);
  // The first time the run starts, each band once before the timing, against the reference.
  const std::string wrong =
      checkedOnce(checkName("bands", c) + " in " + std::to_string(bands), [&]() -> std::string {
        for (const int firstRow : firstRows) {
          const OfxStatus status =
              rig.renderRows(firstRow, std::min(kFrameHeight, firstRow + chunk));
          const std::string found = status != kOfxStatOK
                                        ? "render answered status " + std::to_string(status)
                                        : differences(c, rig.output());
          if (!found.empty()) return found;
        }
        return "";
      });
  if (!wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }
  std::vector<double> seconds(firstRows.size(), 0.0);
  for (auto _ : state) {
    for (std::size_t i = 0; i < firstRows.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const OfxStatus status =
          rig.renderRows(firstRows[i], std::min(kFrameHeight, firstRows[i] + chunk));
      seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (status != kOfxStatOK) {
        state.SkipWithError(("render answered status " + std::to_string(status)).c_str());
        return;
      }
    }
  }
  // On as many cores, the frame takes as long as its slowest band.
  double total = 0.0;
  for (double s : seconds) total += s;
  const double slowest = *std::max_element(seconds.begin(), seconds.end());
  state.counters["balance"] = slowest > 0 ? total / (bands * slowest) : 0.0;
  setFrameCounters(state, c.depths);
}

}  // namespace recurva::bench
