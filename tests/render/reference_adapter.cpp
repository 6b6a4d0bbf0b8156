/*
 * Runs the reference renderer on the tests' own types. Format, layout and effect values are
 * translated into the reference's structures, and the result is rendered straight into an
 * OwnedImage that is returned to the caller.
 */
#include "reference_adapter.h"

#include "reference_renderer.h"

namespace render_test {
namespace {

reference::Depth referenceDepth(SampleType type) {
  switch (type) {
    case SampleType::kByte:
      return reference::Depth::Byte;
    case SampleType::kShort:
      return reference::Depth::Short;
    case SampleType::kFloat:
      return reference::Depth::Float;
  }
  return reference::Depth::Byte;
}

// Borrows the pixels without copying, so the image must outlive the view. The sign of rowBytes
// carries over, which keeps top-row-first images working.
reference::ImageView viewOf(const PixelLayout& image) {
  return reference::ImageView{image.origin, image.bounds, static_cast<int>(image.rowBytes),
                              referenceDepth(image.format.type), image.format.components};
}

reference::Params paramsOf(const EffectValues& v) {
  reference::Params p;
  p.layering = v.layering;
  p.spin = v.spin;
  p.radius = v.radius;
  p.ratio = v.ratio;
  p.center = v.center;
  p.position = v.position;
  p.zoom = v.zoom;
  p.rotation = v.rotation;
  p.evolution = v.evolution;
  p.minDepth = v.minDepth;
  p.maxDepth = v.maxDepth;
  return p;
}

}  // namespace

OwnedImage renderReference(const PixelFormat& format, const RenderSetup& setup,
                           const EffectValues& values, const PixelLayout* source) {
  OwnedImage output(format, setup.outputBounds, setup.outputTopRowFirst);
  // Filled before rendering, so pixels outside the window hold the same sentinel that the tests
  // expect around the bundle's output.
  output.fillBytes(kSentinel);
  reference::Frame frame;
  frame.renderScale = setup.renderScale;
  frame.pixelAspectRatio = setup.pixelAspectRatio;
  // Points into output's buffer, so the reference writes directly into the image returned below.
  const reference::ImageView dest = viewOf(output.layout());
  if (source != nullptr) {
    const reference::ImageView src = viewOf(*source);
    reference::render(&src, dest, setup.window, frame, paramsOf(values));
  } else {
    reference::render(nullptr, dest, setup.window, frame, paramsOf(values));
  }
  return output;
}

}  // namespace render_test
