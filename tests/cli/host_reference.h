#ifndef RECURVA_TESTS_CLI_HOST_REFERENCE_H
#define RECURVA_TESTS_CLI_HOST_REFERENCE_H

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recurva/host/image.h"
#include "recurva/host/instance.h"
#include "recurva/host/plugin.h"

// What the command line's output must equal: the render the host library gives when driven
// directly with the same source pixels and parameter values. Written here without the command
// line's code: files are read and turned over with OpenImageIO calls of its own.
namespace cli_test {

// The built bundle, loaded once per test process into a host of its own.
recurva::host::Plugin& sharedPlugin();

// The picture of a file as a host hands it to a plug-in: read in `type` as stored (alpha not
// premultiplied), bottom row first, four channels (three get an opaque alpha).
recurva::host::Image sourceFromFile(const std::string& path, OIIO::TypeDesc type);

// What the command line makes of OpenEXR's associated colour, for float RGBA images: the colour
// divided by the alpha where it is above 0 (left as stored elsewhere) once read, multiplied by it
// before writing (0 where the alpha is 0).
recurva::host::Image straightFromAssociated(const recurva::host::Image& associated);
recurva::host::Image associatedFromStraight(const recurva::host::Image& straight);

// The alpha samples of an RGBA image, as a one-channel image.
recurva::host::Image alphaOnly(const recurva::host::Image& rgba);

// The picture resampled with OpenImageIO's resize, the way a host gives a source at a reduced
// render scale.
recurva::host::Image resizedTo(const recurva::host::Image& image, int width, int height);

struct ReferenceSettings {
  double time = 0.0;
  double scale = 1.0;
  OfxPointD canonicalSize{0.0, 0.0};  // of the full-size source
  std::map<std::string, recurva::host::ParamValue> values;
  std::map<std::string, std::vector<recurva::host::Keyframe>> keys;
  std::optional<OfxRectI> window;  // the source's bounds when unset
  double pixelAspectRatio = 1.0;   // of the project and the output
};

// Renders `source` (already at the render scale) over its whole bounds in the source's depth and
// components.
recurva::host::Image referenceRender(const recurva::host::Image& source,
                                     const ReferenceSettings& settings);

// Whether the file holds exactly the image's samples (file rows top first), read in the image's
// sample type; a mismatch names the first differing pixel.
testing::AssertionResult fileHoldsImage(const std::string& path, const recurva::host::Image& image);

// Whether the file holds the colour of an RGBA render whose alpha is opaque everywhere, written
// as RGB; false also when the render's alpha is not opaque.
testing::AssertionResult fileHoldsOpaqueImageAsRgb(const std::string& path,
                                                   const recurva::host::Image& image);

// Whether two host images hold the same samples.
bool sameSamples(const recurva::host::Image& a, const recurva::host::Image& b);

// The type OpenImageIO uses for samples of a host depth.
OIIO::TypeDesc typeOf(recurva::host::BitDepth depth);

}  // namespace cli_test

#endif
