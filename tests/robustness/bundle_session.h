// The built bundle in a host that may be hostile: the host library's host, with the interposer
// between it and the plug-in, the bundle opened from its path, and one filter instance that
// renders a fixed frame of the test card. Every step is sent with its action as the
// interposer's phase, so faults can be aimed at one step.
//
// The frame: RGBA 8-bit (or the given format), output 48 x 36 with rows padded by two pixels,
// window {2, 3, 46, 34}, source 40 x 30 of the test card, a five-level spiral on 4 host threads.
// Its reference is the reference renderer's picture of the same.
#ifndef RECURVA_TESTS_ROBUSTNESS_BUNDLE_SESSION_H
#define RECURVA_TESTS_ROBUSTNESS_BUNDLE_SESSION_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interposed_host.h"
#include "owned_image.h"
#include "pixel_formats.h"
#include "recurva/host/host.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"
#include "recurva/host/settings.h"
#include "render_setup.h"

namespace robust {

// A step that was not sent: no OpenFX status has this value.
inline constexpr OfxStatus kNotSent = -1;

// kOfxStatOK and kOfxStatReplyDefault: what a host takes as success.
bool succeeded(OfxStatus status);

struct StepResult {
  std::string step;  // the action of the last step sent
  OfxStatus status;
};

class BundleSession {
 public:
  explicit BundleSession(recurva::host::HostSettings settings = hostSettings(),
                         const render_test::PixelFormat& format = render_test::kAllPixelFormats[0]);
  ~BundleSession();
  BundleSession(const BundleSession&) = delete;
  BundleSession& operator=(const BundleSession&) = delete;

  // A well-behaved host with 4 CPUs.
  static recurva::host::HostSettings hostSettings();

  InterposedHost& interposer() { return *interposer_; }
  recurva::host::Host& host() { return *host_; }
  render_test::RenderSetup& setup() { return setup_; }
  // Bytes after each output row's pixels: two pixels' worth unless set.
  void setOutputRowPadding(int bytes) { outputPadding_ = bytes; }

  // The OpenFX steps, each answering the plug-in's status.
  OfxStatus load();
  OfxStatus describe();
  OfxStatus describeInContext();
  OfxStatus createInstance();  // a new instance; the previous one, if any, is destroyed first
  OfxStatus render();
  OfxStatus destroyInstance();
  // The destroy action sent again on the last instance's handle, as a host retries a destroy
  // that failed on its side; the instance is gone afterwards.
  OfxStatus destroyAgain();
  OfxStatus unload();

  // load, describe, describe in context, create and render, stopping at the first that fails:
  // that step and its status, or the render and its.
  StepResult runToRender();

  recurva::host::Instance* instance() { return instance_.get(); }
  // The last render's output, padding included, against the reference picture of the frame.
  ::testing::AssertionResult renderedAsReference() const;
  // The last render wrote nothing: every byte of the output, padding included, is the sentinel.
  ::testing::AssertionResult outputUntouched() const;
  // Every sample of the window is zero and nothing outside it was written.
  ::testing::AssertionResult windowTransparentBlack() const;
  // Each row of the window holds either the reference's pixels or nothing written at all, and
  // nothing outside the window was written: what a render stopped between rows leaves.
  ::testing::AssertionResult rowsCompleteOrUntouched() const;
  // The last render wrote nothing outside the window, padding included.
  ::testing::AssertionResult writtenInsideWindowOnly() const;
  // Images fetched in the last render and not released.
  int unreleasedImages() const;
  // Steps of this session that an exception left instead of a status.
  long exceptionsCrossed() const { return plugin_->exceptionsCrossed(); }

 private:
  StepResult step(const char* action, OfxStatus status);
  render_test::OwnedImage referencePicture() const;

  std::unique_ptr<recurva::host::Host> host_;
  std::unique_ptr<InterposedHost> interposer_;
  std::unique_ptr<recurva::host::Plugin> plugin_;
  std::unique_ptr<recurva::host::Instance> instance_;
  render_test::PixelFormat format_;
  render_test::RenderSetup setup_;
  int outputPadding_ = -1;
};

// The status names tests print: "kOfxStatFailed", ...
std::string statusText(OfxStatus status);

}  // namespace robust

#endif
