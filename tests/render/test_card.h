#ifndef RECURVA_TESTS_RENDER_TEST_CARD_H
#define RECURVA_TESTS_RENDER_TEST_CARD_H

#include "pixel_layout.h"

namespace render_test {

// The source picture of the comparison tables, drawn in code so it needs no file: horizontal and
// vertical ramps, a checkerboard with hard edges, and an alpha that ramps, steps and drops to zero
// in places. It is a function of the absolute pixel position (period 64 x 48), so moving the
// source bounds moves what the effect sees. Float images get colour outside 0..1 as well, which
// only an unclamped path reproduces.
double testCardValue(int x, int y, int channel, const PixelFormat& format);

// Fills every pixel of the layout with the test card.
void drawTestCard(const PixelLayout& image);

}  // namespace render_test

#endif
