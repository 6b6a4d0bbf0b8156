#ifndef RECURVA_TESTS_RENDER_BUNDLE_HARNESS_H
#define RECURVA_TESTS_RENDER_BUNDLE_HARNESS_H

// The built bundle driven through the project's host library, as the render tests need it: a
// host configured for one test, the bundle loaded and described, one filter instance, sources
// and outputs in any of the six pixel types, and what the host saw during the render.
//
// Host images have rows padded by two pixels: the source's padding holds a guard value that
// the reference never reads, so a read past a row's end changes the picture; the output's
// padding holds kSentinel, so a write past a row's end shows.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effect_values.h"
#include "owned_image.h"
#include "reference_adapter.h"
#include "render_setup.h"
#include "test_card.h"

namespace recurva::host {
class Host;
class Instance;
}

namespace render_test {

// The bundle (folder or binary) the rigs load: the build's own unless another is given.
void useBundle(const std::string& path);

// How the host behaves for one test. Defaults: a well-behaved host with 4 CPUs.
struct HostBehaviour {
  unsigned numCPUs = 4;
  long abortAfterPolls = -1;                        // abort turns true on this poll (0 = first)
  std::optional<OfxStatus> multiThreadStatus;       // the multithread call fails with it
  std::map<std::string, OfxStatus> failImageFetch;  // clip name -> status of its image fetch
  std::map<std::string, std::string> paramTypeOverrides;  // parameter -> type the host reports
};

// Status of an instance action, and whether its out-arguments kept the values they had before.
struct ActionReply {
  OfxStatus status;
  bool outArgsUntouched;
};

class EffectRig {
 public:
  explicit EffectRig(const HostBehaviour& behaviour = HostBehaviour{});
  ~EffectRig();
  EffectRig(const EffectRig&) = delete;
  EffectRig& operator=(const EffectRig&) = delete;

  // The create-instance action's status (sent by the constructor).
  OfxStatus createStatus() const;

  // Another instance on the same host and the same loaded bundle.
  std::unique_ptr<EffectRig> sibling();

  void setValues(const EffectValues& values);
  // The source for the next renders: a copy of the image (its format is the source's), or none.
  void setSource(const PixelLayout& image);
  void disconnectSource();

  // Renders with the output clip in `format`, the output image over setup.outputBounds filled
  // with kSentinel. output() holds a copy of the output image afterwards, whatever the status.
  // On an instance whose creation failed the bare render action is sent, with no output image.
  OfxStatus render(const PixelFormat& format, const RenderSetup& setup);
  // The same with the output clip in RGBA of a depth the effect does not render, given by its
  // OpenFX name ("OfxBitDepthHalf", "OfxBitDepthNone").
  OfxStatus renderInDepth(const std::string& depthName, const RenderSetup& setup);
  const OwnedImage& output() const;
  // The bytes that pad each output row past its last pixel still hold kSentinel.
  bool outputPaddingUntouched() const;

  // Sends an instance action with the arguments the action takes; out-arguments, where it has
  // any, are filled with marker values first.
  ActionReply sendInstanceAction(const std::string& action);
  // The host's instance, for what the rig does not wrap (keyframes, say).
  recurva::host::Instance& hostInstance();
  // The host itself, whose suites a test may call as the plug-in would.
  recurva::host::Host& host();

  // Destroys the instance now (the destructor otherwise does); the destroy action's status.
  OfxStatus destroy();

  // What the host saw since the last render began.
  long imageFetches(const std::string& clip) const;
  long unreleasedImages() const;
  long abortPolls() const;
  long parameterReads() const;
  std::vector<unsigned> multiThreadRequests() const;  // nThreads of each multithread call

 private:
  struct Shared;
  struct Impl;
  EffectRig(std::shared_ptr<Shared> shared);
  std::unique_ptr<Impl> impl_;
};

// A source over setup.sourceBounds drawn with the test card, with the setup's row order.
OwnedImage testCardSource(const PixelFormat& format, const RenderSetup& setup);

struct BundleRender {
  OfxStatus status;
  OwnedImage output;
  bool paddingUntouched;  // nothing written past the end of an output row
};

// One render through a fresh rig with the test card as the source (unless unconnected).
BundleRender renderThroughBundle(const PixelFormat& format, const RenderSetup& setup,
                                 const EffectValues& values);

// The reference's render of the same, with the same test card source.
OwnedImage renderReference(const PixelFormat& format, const RenderSetup& setup,
                           const EffectValues& values);

}  // namespace render_test

#endif
