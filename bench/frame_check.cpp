/*
 * Holds the reference frames and the verdicts of the checks for the life of the process. A
 * rendered frame goes to differences(), which gets the expected one from referenceFrame() and
 * compares pixel bytes; that frame is rendered on a miss, unless keepReferenceFrame() has stored
 * one first. checkedOnce() keeps its verdicts apart from the frames, by check name.
 */
#include "frame_check.h"

#include <cstring>
#include <map>
#include <tuple>

#include "reference_renderer.h"

namespace recurva::bench {
namespace {

using FrameKey = std::tuple<std::string, PictureKind, int, int>;

// The thread count is left out, so runs that differ just in threads are held to the same frame.
FrameKey keyOf(const FrameCase& c) {
  return {c.pixels.label, c.picture, c.depths.minDepth, c.depths.maxDepth};
}

std::map<FrameKey, host::Image>& frames() {
  static std::map<FrameKey, host::Image> kept;
  return kept;
}

// Raised by differences() and not lowered again: one wrong frame marks the whole process, however
// many later ones match.
bool gWrong = false;

// Pixel (x, y) of an image, which must hold it.
const unsigned char* pixelAt(const host::Image& image, int x, int y) {
  return static_cast<const unsigned char*>(image.data()) +
         static_cast<std::ptrdiff_t>(y - image.bounds().y1) * image.rowBytes() +
         static_cast<std::ptrdiff_t>(x - image.bounds().x1) * image.bytesPerPixel();
}

bool holds(const host::Image& image, int x, int y) {
  const OfxRectI b = image.bounds();
  return x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2;
}

}  // namespace

const host::Image& referenceFrame(const FrameCase& c) {
  auto found = frames().find(keyOf(c));
  if (found != frames().end()) return found->second;
  host::Image source = casePicture(c);
  host::Image output(c.pixels.depth, c.pixels.components, source.bounds());
  reference::Params params;
  params.center = params.position = {0.5 * kFrameWidth, 0.5 * kFrameHeight};
  params.minDepth = c.depths.minDepth;
  params.maxDepth = c.depths.maxDepth;
  const reference::ImageView sourceView = referenceView(source);
  reference::render(&sourceView, referenceView(output), {0, 0, kFrameWidth, kFrameHeight},
                    reference::Frame{}, params);
  return frames().emplace(keyOf(c), std::move(output)).first->second;
}

void keepReferenceFrame(const FrameCase& c, const host::Image& frame) {
  // emplace leaves an existing entry alone, so a repeated run keeps the first frame and references
  // already handed out stay valid.
  frames().emplace(keyOf(c), frame);
}

std::string checkedOnce(const std::string& check, const std::function<std::string()>& compare) {
  static std::map<std::string, std::string> verdicts;
  const auto found = verdicts.find(check);
  if (found != verdicts.end()) return found->second;
  // compare() runs before anything is stored; if it throws, no verdict is kept and the next call
  // compares again.
  return verdicts.emplace(check, compare()).first->second;
}

std::string differences(const FrameCase& c, const host::Image& rendered) {
  const host::Image& expected = referenceFrame(c);
  const OfxRectI b = rendered.bounds();
  const std::size_t pixelBytes = rendered.bytesPerPixel();
  long wrong = 0;
  int firstX = 0, firstY = 0;
  for (int y = b.y1; y < b.y2; ++y) {
    for (int x = b.x1; x < b.x2; ++x) {
      // The bounds test comes first because pixelAt() needs a pixel the image holds. A rendered
      // pixel outside the reference counts as wrong.
      if (holds(expected, x, y) &&
          std::memcmp(pixelAt(rendered, x, y), pixelAt(expected, x, y), pixelBytes) == 0) {
        continue;
      }
      // The old count is tested, so the position is taken at the first wrong pixel alone, in row
      // order from y1.
      if (wrong++ == 0) firstX = x, firstY = y;
    }
  }
  if (wrong == 0) return "";
  gWrong = true;
  return "the frame differs from the reference in " + std::to_string(wrong) +
         " pixels, the first at (" + std::to_string(firstX) + ", " + std::to_string(firstY) + ")";
}

bool anyFrameWrong() { return gWrong; }

}  // namespace recurva::bench
