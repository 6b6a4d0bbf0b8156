// Every benchmarked frame is compared once with the reference renderer's. The processor's speed
// comes from shortcuts (levels skipped, opaque stops), so a fast frame that is wrong must fail
// the benchmarks instead of giving a good figure.
#ifndef RECURVA_BENCH_FRAME_CHECK_H
#define RECURVA_BENCH_FRAME_CHECK_H

#include <functional>
#include <string>

#include "frame_cases.h"
#include "recurva/host/image.h"

namespace recurva::bench {

// The reference renderer's whole frame for the case (its thread count does not matter), made
// the first time it is asked for and kept.
const host::Image& referenceFrame(const FrameCase& c);
// Keeps a frame the reference benchmark rendered anyway, so that no check renders it again.
void keepReferenceFrame(const FrameCase& c, const host::Image& frame);

// The verdict of the check named `check`: what `compare` answers the first time it is asked
// for (empty: the frame is right), the same answer after. Each run renders and compares its
// frame once, however often the benchmark library starts it, and fails in every repetition.
std::string checkedOnce(const std::string& check, const std::function<std::string()>& compare);

// The rows of `rendered` (its bounds, inside the frame) against the reference frame: empty when
// they are the same bytes, else what differs. A difference is remembered for anyFrameWrong().
std::string differences(const FrameCase& c, const host::Image& rendered);

// Whether any check found a difference: the benchmark program then fails.
bool anyFrameWrong();

}  // namespace recurva::bench

#endif
