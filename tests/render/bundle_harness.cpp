/*
 * Drives the built effect bundle through the project's host library and hands tests the status,
 * pixels and counters of a render. Each rig owns one instance and shares the host and loaded
 * bundle with its siblings. A render sets the output format, gives the host a fresh padded copy of
 * the stored source, resets the counters and then renders; the ordinary path also copies the
 * output back and checks its row padding. The free functions at the end draw the same test card
 * for a bundle render and for the reference, so the two pictures can be compared.
 */
#include "bundle_harness.h"

#include <cstring>
#include <utility>

#include "host_pixel_format.h"
#include "instance_values.h"
#include "recurva/host/host.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"

namespace render_test {

namespace host = recurva::host;

namespace {

host::HostSettings settingsFor(const HostBehaviour& behaviour) {
  host::HostSettings settings;
  settings.numCPUs = behaviour.numCPUs;
  settings.abortAfterPolls = behaviour.abortAfterPolls;
  settings.multiThreadStatus = behaviour.multiThreadStatus;
  settings.failImageFetch = behaviour.failImageFetch;
  settings.paramTypeOverrides = behaviour.paramTypeOverrides;
  return settings;
}

// The host's image as a layout the tests read; the image must outlive it.
PixelLayout layoutOf(host::Image& image, const PixelFormat& format) {
  PixelLayout layout;
  layout.origin = image.data();
  layout.bounds = image.bounds();
  layout.rowBytes = image.rowBytes();
  layout.format = format;
  return layout;
}

// Rows of both images are padded by two pixels. The source's padding holds kSourceGuard, so a
// read just past a row's end (or before its start, from the row below) shows as a value the
// reference never reads there; the output's keeps kSentinel unless something writes past a row.
constexpr unsigned char kSourceGuard = 0x7F;

// In bytes: a format of 4 bytes per pixel gets 8. The image layouts and the later padding check
// both take the width from here, so they must be given the same format.
int rowPadding(const PixelFormat& format) { return 2 * static_cast<int>(format.bytesPerPixel()); }

host::Image hostCopyOf(const PixelLayout& pixels, bool topRowFirst) {
  host::ImageLayout layout;
  layout.topRowFirst = topRowFirst;
  layout.rowPaddingBytes = rowPadding(pixels.format);
  host::Image image(hostDepth(pixels.format.type), hostComponents(pixels.format.components),
                    pixels.bounds, layout);
  // The fill has to come before the rows are copied: the copy then overwrites the pixels and
  // leaves the guard value in the padding.
  image.fillBytes(kSourceGuard);
  const PixelLayout target = layoutOf(image, pixels.format);
  const std::size_t rowSize =
      static_cast<std::size_t>(pixels.bounds.x2 - pixels.bounds.x1) * pixels.format.bytesPerPixel();
  // Copied row by row through pixel(), since the two images may differ in row order and padding. A
  // zero-width image skips the loop.
  for (int y = pixels.bounds.y1; y < pixels.bounds.y2 && rowSize > 0; ++y) {
    std::memcpy(target.pixel(pixels.bounds.x1, y), pixels.pixel(pixels.bounds.x1, y), rowSize);
  }
  return image;
}

// Checks the bytes from x2 onwards in each row, as many as rowPadding gives for the format; an
// image without rows passes.
bool paddingHolds(host::Image& image, const PixelFormat& format, unsigned char fill) {
  const PixelLayout layout = layoutOf(image, format);
  const int padding = rowPadding(format);
  for (int y = layout.bounds.y1; y < layout.bounds.y2; ++y) {
    const unsigned char* rowEnd = layout.pixel(layout.bounds.x2, y);
    for (int i = 0; i < padding; ++i) {
      if (rowEnd[i] != fill) return false;
    }
  }
  return true;
}

std::string& bundlePath() {
  static std::string path = RECURVA_BUNDLE_PATH;
  return path;
}

}  // namespace

// Affects only rigs that load a bundle afterwards. Shared reads the path once, on construction, so
// existing rigs and their siblings keep the bundle they opened.
void useBundle(const std::string& path) { bundlePath() = path; }

// The host and the loaded bundle, shared by the instances of one test.
struct EffectRig::Shared {
  explicit Shared(const HostBehaviour& behaviour)
      : host(settingsFor(behaviour)), plugin(host::Plugin::open(host, bundlePath())) {
    plugin->loadAndDescribe();
  }

  // Declared before the plug-in, which is opened against it: members are built in this order and
  // destroyed in reverse, so the host outlives the plug-in.
  host::Host host;
  std::unique_ptr<host::Plugin> plugin;
};

struct EffectRig::Impl {
  explicit Impl(std::shared_ptr<Shared> s)
      : shared(std::move(s)), instance(std::make_unique<host::Instance>(*shared->plugin)) {
    // A failed creation is recorded rather than ending construction, so a test can still read the
    // status and send actions to the instance.
    createStatus = instance->create();
  }

  // Members in this order so that the instance goes before the host and bundle it needs.
  std::shared_ptr<Shared> shared;
  std::unique_ptr<host::Instance> instance;
  OfxStatus createStatus;
  std::optional<OwnedImage> source;  // handed to the host afresh for each render
  // Filled by EffectRig::render when the instance has an output image, and empty until then, so
  // output() needs such a render first.
  std::optional<OwnedImage> output;
  bool outputPaddingUntouched = true;

  void connectSource(const RenderSetup& setup) {
    if (!source) {
      // An earlier render may have left an image connected, so having no source must be told to
      // the host explicitly.
      instance->disconnectClip("Source");
      return;
    }
    // A fresh host image per render, at the output's scale and ratio as a host delivers it.
    host::Image image = hostCopyOf(source->layout(), setup.sourceTopRowFirst);
    // The setup can make the source report something else: with an output scale of 0.5 and
    // sourceRenderScale of 1.0, the image says 1.0 while its pixels stay the same.
    image.renderScale = setup.sourceRenderScale.value_or(setup.renderScale);
    image.pixelAspectRatio = setup.sourcePixelAspectRatio.value_or(setup.pixelAspectRatio);
    image.premultiplication = setup.sourcePremultiplication;
    instance->connectSource(std::move(image));
  }

  OfxStatus render(const RenderSetup& setup, const PixelFormat& outputFormat) {
    if (!instance->created()) {
      // The host library renders only created instances; a raw render action still reaches
      // the bundle with the handle, which is what a test of a failed creation needs.
      host::ActionArguments arguments;
      arguments.time = setup.time;
      arguments.field = setup.field;
      arguments.renderWindow = setup.window;
      arguments.renderScale = setup.renderScale;
      // Reset just before the action, so the counters leave out what creation and earlier renders
      // did.
      instance->resetCounters();
      return instance->runAction(kOfxImageEffectActionRender, arguments).status;
    }
    host::RenderRequest request;
    request.time = setup.time;
    request.field = setup.field;
    request.window = setup.window;
    request.renderScale = setup.renderScale;
    request.outputBounds = setup.outputBounds;
    request.pixelAspectRatio = setup.pixelAspectRatio;
    request.outputLayout.topRowFirst = setup.outputTopRowFirst;
    request.outputLayout.rowPaddingBytes = rowPadding(outputFormat);
    // Pixels outside the window and the row padding start with this value, so any that the effect
    // leaves alone can be recognised afterwards.
    request.outputFill = kSentinel;
    request.inputRegion =
        setup.wholeSource ? host::InputRegion::Whole : host::InputRegion::RegionOfInterest;
    request.inputMargin = setup.sourceMargin;
    instance->resetCounters();
    return instance->render(request);
  }
};

EffectRig::EffectRig(const HostBehaviour& behaviour)
    : EffectRig(std::make_shared<Shared>(behaviour)) {}

EffectRig::EffectRig(std::shared_ptr<Shared> shared)
    : impl_(std::make_unique<Impl>(std::move(shared))) {}

// Defined here, where Impl is a complete type; the header only declares it, and unique_ptr cannot
// delete an incomplete type.
EffectRig::~EffectRig() = default;

OfxStatus EffectRig::createStatus() const { return impl_->createStatus; }

std::unique_ptr<EffectRig> EffectRig::sibling() {
  // The constructor taking Shared is private, so make_unique cannot reach it. The sibling starts
  // with its own instance and no source or output.
  return std::unique_ptr<EffectRig>(new EffectRig(impl_->shared));
}

void EffectRig::setValues(const EffectValues& v) { setInstanceValues(*impl_->instance, v); }

// Keeps its own copy, so the caller's image may go away before the render.
void EffectRig::setSource(const PixelLayout& image) { impl_->source = OwnedImage::copyOf(image); }

void EffectRig::disconnectSource() { impl_->source.reset(); }

OfxStatus EffectRig::render(const PixelFormat& format, const RenderSetup& setup) {
  host::Instance& instance = *impl_->instance;
  instance.setOutputFormat(hostDepth(format.type), hostComponents(format.components));
  impl_->connectSource(setup);
  const OfxStatus status = impl_->render(setup, format);
  // Decided by the image and not by the status, so a failed render can still be inspected. Without
  // an image, the previous output and padding result remain.
  if (instance.sharedOutputImage() != nullptr) {
    host::Image& output = *instance.sharedOutputImage();
    impl_->output = OwnedImage::copyOf(layoutOf(output, format));
    impl_->outputPaddingUntouched = paddingHolds(output, format, kSentinel);
  }
  return status;
}

OfxStatus EffectRig::renderInDepth(const std::string& depthName, const RenderSetup& setup) {
  const host::BitDepth depth = host::depthFromName(depthName);
  impl_->instance->setOutputFormat(depth, host::Components::RGBA);
  impl_->connectSource(setup);
  // Only the padding's width matters here: two bytes a sample for half, none for none.
  const PixelFormat sameWidth{
      depth == host::BitDepth::Half ? SampleType::kShort : SampleType::kByte,
      depth == host::BitDepth::Half ? 4 : 0, depthName.c_str()};
  // Half gives 2 pixels x 4 samples x 2 bytes = 16 bytes of padding, none gives 0. Nothing is
  // copied back, so output() still shows the last ordinary render.
  return impl_->render(setup, sameWidth);
}

host::Instance& EffectRig::hostInstance() { return *impl_->instance; }
host::Host& EffectRig::host() { return impl_->shared->host; }

const OwnedImage& EffectRig::output() const { return *impl_->output; }

bool EffectRig::outputPaddingUntouched() const { return impl_->outputPaddingUntouched; }

ActionReply EffectRig::sendInstanceAction(const std::string& action) {
  host::Instance& instance = *impl_->instance;
  // One fixed set of arguments serves whichever action is sent.
  host::ActionArguments arguments;
  arguments.renderWindow = {0, 0, 80, 60};
  arguments.regionOfInterest = {0.0, 0.0, 80.0, 60.0};
  arguments.frameRange = {0.0, 10.0};
  arguments.changedName = "radius";
  const host::ActionResult result = instance.runAction(action, arguments);
  bool untouched = true;
  // An action without out-arguments counts as untouched; otherwise a single name that was set
  // clears the flag.
  if (result.outArgs) {
    for (const std::string& name : result.outArgs->names()) {
      if (result.outArgs->wasSet(name)) untouched = false;
    }
  }
  return ActionReply{result.status, untouched};
}

OfxStatus EffectRig::destroy() { return impl_->instance->destroy(); }

long EffectRig::imageFetches(const std::string& clip) const {
  // Held in a local so that find() and end() refer to the same map. A clip that was never fetched
  // has no entry and counts as 0.
  const host::InstanceCounters counters = impl_->instance->counters();
  const auto found = counters.imageFetches.find(clip);
  return found == counters.imageFetches.end() ? 0 : found->second;
}

long EffectRig::unreleasedImages() const { return impl_->instance->counters().unreleasedImages; }

long EffectRig::abortPolls() const { return impl_->instance->counters().abortPolls; }

long EffectRig::parameterReads() const { return impl_->instance->counters().paramReadsTotal; }

std::vector<unsigned> EffectRig::multiThreadRequests() const {
  std::vector<unsigned> requests;
  for (const host::MultiThreadCall& call : impl_->instance->counters().multiThreadCalls) {
    requests.push_back(call.requested);
  }
  return requests;
}

OwnedImage testCardSource(const PixelFormat& format, const RenderSetup& setup) {
  OwnedImage image(format, setup.sourceBounds, setup.sourceTopRowFirst);
  drawTestCard(image.layout());
  return image;
}

BundleRender renderThroughBundle(const PixelFormat& format, const RenderSetup& setup,
                                 const EffectValues& values) {
  // A new rig for each call, so no values, source or counters carry over from another render.
  EffectRig rig;
  rig.setValues(values);
  if (setup.sourceConnected) {
    const OwnedImage source = testCardSource(format, setup);
    rig.setSource(source.layout());
  } else {
    rig.disconnectSource();
  }
  const OfxStatus status = rig.render(format, setup);
  // The output is copied into the result, which therefore outlives the rig.
  return BundleRender{status, rig.output(), rig.outputPaddingUntouched()};
}

OwnedImage renderReference(const PixelFormat& format, const RenderSetup& setup,
                           const EffectValues& values) {
  // A null layout stands for the unconnected source. Otherwise the card is drawn again from the
  // same format and setup as in renderThroughBundle, and must live until the reference returns.
  if (!setup.sourceConnected) return renderReference(format, setup, values, nullptr);
  const OwnedImage source = testCardSource(format, setup);
  return renderReference(format, setup, values, &source.layout());
}

}  // namespace render_test
