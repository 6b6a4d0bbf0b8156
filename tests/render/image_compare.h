#ifndef RECURVA_TESTS_RENDER_IMAGE_COMPARE_H
#define RECURVA_TESTS_RENDER_IMAGE_COMPARE_H

#include <gtest/gtest.h>

#include "pixel_layout.h"

namespace render_test {

// Every byte of every pixel of the two images equal (same format and bounds required). On a
// difference the message names the first pixel that differs, both values and how many differ.
::testing::AssertionResult sameBytes(const PixelLayout& expected, const PixelLayout& actual);

// As sameBytes, except that a sample that is not a number in both images counts as equal: which
// NaN payload survives an operation on two NaNs is the processor's, not the arithmetic's.
::testing::AssertionResult sameValuesNaNAware(const PixelLayout& expected,
                                              const PixelLayout& actual);

// Every byte of every pixel outside the window (clipped to the image) still holds the fill byte.
::testing::AssertionResult untouchedOutside(const PixelLayout& image, OfxRectI window,
                                            unsigned char fill);

// Every byte of every pixel of the image holds the fill byte.
::testing::AssertionResult untouched(const PixelLayout& image, unsigned char fill);

// Some sample inside the window is not zero, so a comparison over it says something.
bool anyNonZeroInside(const PixelLayout& image, OfxRectI window);

// Every sample inside the window is zero (transparent black).
::testing::AssertionResult allZeroInside(const PixelLayout& image, OfxRectI window);

}  // namespace render_test

#endif
