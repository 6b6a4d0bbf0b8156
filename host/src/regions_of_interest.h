// Regions of interest as a host that honours them uses them: the canonical region the plug-in
// asked of an input becomes pixels of that input's image, and the image handed over is cut to
// them.
#ifndef RECURVA_HOST_SRC_REGIONS_OF_INTEREST_H
#define RECURVA_HOST_SRC_REGIONS_OF_INTEREST_H

#include <memory>

#include "ofxCore.h"
#include "recurva/host/image.h"

namespace recurva::host {

// Pixels at that scale and pixel aspect ratio in canonical coordinates: over the scale, x times
// the ratio.
OfxRectD canonicalOf(OfxRectI pixels, OfxPointD scale, double par);

// The pixels of an image with these bounds, scale and ratio that a canonical region touches,
// grown outward to whole pixels, then by margin pixels on every side (negative: shrunk), and
// kept within the bounds. Infinite edges reach the bounds; an edge that is not a number counts
// as the bounds' edge too.
OfxRectI pixelsWithin(OfxRectD canonical, OfxPointD scale, double par, int margin, OfxRectI bounds);

// The part of image inside region (within its bounds) as an image of its own: the same
// depth, components, row order and padding, and what it reports of itself (scale, ratio,
// field, premultiplication, region of definition). The image itself when region covers it.
std::shared_ptr<Image> cutImage(const std::shared_ptr<Image>& image, OfxRectI region);

}  // namespace recurva::host

#endif
