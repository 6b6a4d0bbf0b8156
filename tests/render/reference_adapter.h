#ifndef RECURVA_TESTS_RENDER_REFERENCE_ADAPTER_H
#define RECURVA_TESTS_RENDER_REFERENCE_ADAPTER_H

#include "effect_values.h"
#include "owned_image.h"
#include "render_setup.h"

namespace render_test {

// What the reference renderer makes of one render: an output over setup.outputBounds in the
// given format, filled with kSentinel and then rendered over setup.window from the source (null:
// unconnected). Scale and pixel aspect ratio come from the setup, as the host gives them to the
// output image.
OwnedImage renderReference(const PixelFormat& format, const RenderSetup& setup,
                           const EffectValues& values, const PixelLayout* source);

}  // namespace render_test

#endif
