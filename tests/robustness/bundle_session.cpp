/*
 * Takes one plug-in instance through its OpenFX life on a fixed frame and judges the picture it
 * leaves. The interposer must be told the phase before each action, since the plug-in talks to the
 * host through it. The frame values, format_ and setup_ feed both the plug-in's render and the
 * reference renderer, so the two sides describe the same picture. The checks read the output image
 * held by instance_, so they belong after render() and before the instance is destroyed.
 */
#include "bundle_session.h"

#include <cstdlib>
#include <cstring>

#include "effect_values.h"
#include "host_pixel_format.h"
#include "image_compare.h"
#include "instance_values.h"
#include "owned_image.h"
#include "reference_adapter.h"
#include "test_card.h"

namespace robust {

namespace host = recurva::host;
using render_test::hostComponents;
using render_test::hostDepth;
using render_test::kSentinel;
using render_test::OwnedImage;
using render_test::PixelFormat;
using render_test::PixelLayout;

namespace {

// Used by createInstance() for the plug-in and by referencePicture() for the expected result, so a
// change here moves both together.
render_test::EffectValues frameValues() {
  render_test::EffectValues values;
  values.radius = 30.0;
  values.center = {20.0, 15.0};
  values.position = {24.0, 18.0};
  values.rotation = 0.1;
  return values;
}

// The window is 44 x 31 and lies inside the output by 2 or 3 pixels on every side, so a write past
// any edge lands on pixels that can be checked.
render_test::RenderSetup frameSetup() {
  render_test::RenderSetup setup;
  setup.outputBounds = {0, 0, 48, 36};
  setup.window = {2, 3, 46, 34};
  setup.sourceBounds = {0, 0, 40, 30};
  return setup;
}

// A view, not a copy: the image must outlive the layout. The const_cast is there because render()
// writes through the same kind of layout that the checks only read.
PixelLayout layoutOf(const host::Image& image, const PixelFormat& format) {
  PixelLayout layout;
  layout.origin = const_cast<void*>(image.data());
  layout.bounds = image.bounds();
  layout.rowBytes = image.rowBytes();
  layout.format = format;
  return layout;
}

int rowPadding(const PixelFormat& format) { return 2 * static_cast<int>(format.bytesPerPixel()); }

// The bytes between the end of each row's pixels and the next row.
::testing::AssertionResult paddingHolds(const host::Image& image, const PixelFormat& format) {
  const PixelLayout layout = layoutOf(image, format);
  // The stride can be negative when rows are stored in the opposite order, hence the absolute
  // value. A stride of 200 bytes for 48 pixels of 4 bytes leaves 200 - 192 = 8 bytes to check;
  // with no padding the inner loop does nothing.
  const std::ptrdiff_t padding =
      std::abs(layout.rowBytes) - std::ptrdiff_t(image.width()) * image.bytesPerPixel();
  for (int y = layout.bounds.y1; y < layout.bounds.y2; ++y) {
    // x2 is exclusive, so this is the first byte after the row's last pixel.
    const unsigned char* end = layout.pixel(layout.bounds.x2, y);
    for (std::ptrdiff_t i = 0; i < padding; ++i) {
      if (end[i] != kSentinel) {
        return ::testing::AssertionFailure() << "row " << y << " written past its end";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

bool succeeded(OfxStatus status) { return status == kOfxStatOK || status == kOfxStatReplyDefault; }

// kNotSent is this class's own value, so it is answered here and not passed to the host library's
// name lookup.
std::string statusText(OfxStatus status) {
  return status == kNotSent ? "not sent" : host::statusName(status);
}

host::HostSettings BundleSession::hostSettings() {
  host::HostSettings settings;
  settings.numCPUs = 4;
  return settings;
}

// Members are built in the order the header declares them, so *host_ exists before the interposer
// and the plug-in refer to it.
BundleSession::BundleSession(host::HostSettings settings, const PixelFormat& format)
    : host_(std::make_unique<host::Host>(std::move(settings))),
      interposer_(std::make_unique<InterposedHost>(*host_)),
      plugin_(host::Plugin::open(*host_, RECURVA_BUNDLE_PATH)),
      format_(format),
      setup_(frameSetup()) {
  // Done in the constructor so that it precedes every action the session sends; otherwise calls
  // would bypass the interposer.
  plugin_->record().setHost(interposer_->ofxHost());
}

BundleSession::~BundleSession() {
  // The instance before the plug-in, the plug-in (and its unload) before the interposer.
  interposer_->setPhase(kOfxActionDestroyInstance);
  instance_.reset();
  interposer_->setPhase(kOfxActionUnload);
  plugin_.reset();
}

OfxStatus BundleSession::load() {
  interposer_->setPhase(kOfxActionLoad);
  return plugin_->load();
}

OfxStatus BundleSession::describe() {
  interposer_->setPhase(kOfxActionDescribe);
  return plugin_->describe();
}

OfxStatus BundleSession::describeInContext() {
  interposer_->setPhase(kOfxImageEffectActionDescribeInContext);
  return plugin_->describeInContext(kOfxImageEffectContextFilter);
}

OfxStatus BundleSession::createInstance() {
  if (instance_) destroyInstance();
  // Set after the old instance is destroyed, because destroyInstance() leaves the phase at the
  // destroy action.
  interposer_->setPhase(kOfxActionCreateInstance);
  instance_ = std::make_unique<host::Instance>(*plugin_);
  const OfxStatus status = instance_->create();
  // After a failed create, instance_ stays set but not created: render() then answers kNotSent,
  // and destroyInstance() drops it without sending the action.
  if (!succeeded(status)) return status;

  render_test::setInstanceValues(*instance_, frameValues());
  instance_->setOutputFormat(hostDepth(format_.type), hostComponents(format_.components));
  return status;
}

OfxStatus BundleSession::render() {
  if (!instance_ || !instance_->created()) return kNotSent;
  OwnedImage card(format_, setup_.sourceBounds);
  render_test::drawTestCard(card.layout());
  host::Image source(hostDepth(format_.type), hostComponents(format_.components),
                     setup_.sourceBounds);
  const std::size_t row =
      static_cast<std::size_t>(setup_.sourceBounds.x2 - setup_.sourceBounds.x1) *
      format_.bytesPerPixel();
  const PixelLayout target = layoutOf(source, format_);
  // Copied row by row because the two images may have different strides; only the pixels of a row
  // are copied, 40 x 4 = 160 bytes in RGBA 8-bit.
  for (int y = setup_.sourceBounds.y1; y < setup_.sourceBounds.y2; ++y) {
    std::memcpy(target.pixel(setup_.sourceBounds.x1, y),
                card.layout().pixel(setup_.sourceBounds.x1, y), row);
  }
  // target describes the memory of source, so the copying has to be finished before source is
  // moved away.
  instance_->connectSource(std::move(source));

  host::RenderRequest request;
  request.time = setup_.time;
  request.window = setup_.window;
  request.outputBounds = setup_.outputBounds;
  // A negative value means unset, so 0 remains a valid request for rows without padding.
  request.outputLayout.rowPaddingBytes = outputPadding_ >= 0 ? outputPadding_ : rowPadding(format_);
  // The checks recognise unwritten bytes by this value, in the pixels as well as in the padding.
  request.outputFill = kSentinel;
  // Cleared for each render so that unreleasedImages() speaks of the latest one alone.
  instance_->resetCounters();
  interposer_->setPhase(kOfxImageEffectActionRender);
  return instance_->render(request);
}

OfxStatus BundleSession::destroyInstance() {
  if (!instance_) return kNotSent;
  interposer_->setPhase(kOfxActionDestroyInstance);
  // An instance that was never created gets no destroy action; its handle is simply dropped below.
  const OfxStatus status = instance_->created() ? instance_->destroy() : kNotSent;
  // A failed destroy leaves the plug-in's instance alive: keep the handle for a retry.
  if (succeeded(status) || status == kNotSent) instance_.reset();
  return status;
}

OfxStatus BundleSession::destroyAgain() {
  if (!instance_) return kNotSent;
  interposer_->setPhase(kOfxActionDestroyInstance);
  // Sends the raw action instead of calling destroy(), and the handle goes whatever the answer.
  // After a successful destroyInstance() there is no handle left, so the result is kNotSent.
  const OfxStatus status = instance_->runAction(kOfxActionDestroyInstance).status;
  instance_.reset();
  return status;
}

// Leaves instance_ alone, so callers destroy the instance first.
OfxStatus BundleSession::unload() {
  interposer_->setPhase(kOfxActionUnload);
  return plugin_->unload();
}

StepResult BundleSession::step(const char* action, OfxStatus status) { return {action, status}; }

// r is replaced only while the last status is a success. If describe fails, for example, the later
// conditions are all false and r still holds describe with its status.
StepResult BundleSession::runToRender() {
  StepResult r = step(kOfxActionLoad, load());
  if (succeeded(r.status)) r = step(kOfxActionDescribe, describe());
  if (succeeded(r.status)) r = step(kOfxImageEffectActionDescribeInContext, describeInContext());
  if (succeeded(r.status)) r = step(kOfxActionCreateInstance, createInstance());
  if (succeeded(r.status)) r = step(kOfxImageEffectActionRender, render());
  return r;
}

::testing::AssertionResult BundleSession::renderedAsReference() const {
  if (!instance_) return ::testing::AssertionFailure() << "no instance";
  const host::Image& output = instance_->outputImage();
  const OwnedImage expected = referencePicture();
  const OwnedImage actual = OwnedImage::copyOf(layoutOf(output, format_));
  ::testing::AssertionResult same = render_test::sameBytes(expected.layout(), actual.layout());
  if (!same) return same;
  return paddingHolds(output, format_);
}

::testing::AssertionResult BundleSession::outputUntouched() const {
  if (!instance_) return ::testing::AssertionFailure() << "no instance";
  const host::Image& output = instance_->outputImage();
  ::testing::AssertionResult same = render_test::untouched(layoutOf(output, format_), kSentinel);
  if (!same) return same;
  return paddingHolds(output, format_);
}

// Drawn anew from the current setup_ on each call, so changing setup() between a render and its
// check would compare two different frames.
render_test::OwnedImage BundleSession::referencePicture() const {
  OwnedImage card(format_, setup_.sourceBounds);
  render_test::drawTestCard(card.layout());
  return render_test::renderReference(format_, setup_, frameValues(), &card.layout());
}

::testing::AssertionResult BundleSession::windowTransparentBlack() const {
  ::testing::AssertionResult inside = writtenInsideWindowOnly();
  // A missing instance has already failed in that check, so instance_ can be dereferenced below.
  if (!inside) return inside;
  return render_test::allZeroInside(layoutOf(instance_->outputImage(), format_), setup_.window);
}

::testing::AssertionResult BundleSession::rowsCompleteOrUntouched() const {
  ::testing::AssertionResult inside = writtenInsideWindowOnly();
  if (!inside) return inside;
  const OwnedImage expected = referencePicture();
  const PixelLayout actual = layoutOf(instance_->outputImage(), format_);
  const std::size_t rowSize =
      static_cast<std::size_t>(setup_.window.x2 - setup_.window.x1) * format_.bytesPerPixel();
  int complete = 0;
  for (int y = setup_.window.y1; y < setup_.window.y2; ++y) {
    const unsigned char* got = actual.pixel(setup_.window.x1, y);
    const unsigned char* want = expected.layout().pixel(setup_.window.x1, y);
    bool untouched = true;
    for (std::size_t i = 0; i < rowSize; ++i) untouched = untouched && got[i] == kSentinel;
    // A full match is tested first. A row with its left half right and the rest still sentinel is
    // neither complete nor untouched, so it fails.
    if (std::memcmp(got, want, rowSize) == 0) {
      ++complete;
    } else if (!untouched) {
      return ::testing::AssertionFailure() << "row " << y << " is partly written or wrong";
    }
  }
  return ::testing::AssertionSuccess() << complete << " rows complete";
}

::testing::AssertionResult BundleSession::writtenInsideWindowOnly() const {
  if (!instance_) return ::testing::AssertionFailure() << "no instance";
  const host::Image& output = instance_->outputImage();
  ::testing::AssertionResult outside =
      render_test::untouchedOutside(layoutOf(output, format_), setup_.window, kSentinel);
  if (!outside) return outside;
  return paddingHolds(output, format_);
}

// Without an instance the answer is 0, the same as when every image was released.
int BundleSession::unreleasedImages() const {
  return instance_ ? instance_->counters().unreleasedImages : 0;
}

}  // namespace robust
