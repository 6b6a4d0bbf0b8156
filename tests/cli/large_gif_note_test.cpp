/*
 * Checks when largeGifNote warns about a big GIF and which smaller scale it suggests. Each row
 * gives a frame size, a frame count and the scale of the render, if there was one, with the
 * fragments the note must contain; an empty list means no note. The sizes in the rows match one
 * byte per pixel per frame, as 800 x 450 x 96 is about 35 MB.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "output/video_writer.h"

namespace recurva::cli {
namespace {

struct GifCase {
  int width, height, frames;
  std::optional<double> renderScale;
  std::vector<std::string> told;  // what the note says; empty: no note
  const char* guards;
};

TEST(LargeGifNote, SuggestsTheScaleThatKeepsWithinWidthAndSize) {
  // Scales and sizes round down: 800/1920 is 0.4167, told as 0.41, and 1920x1080 then gives
  // 787x442.
  const GifCase cases[] = {
      {800, 450, 96, 1.0, {}, "800 wide and 35 MB: within both"},
      {640, 360, 200, 1.0, {}, "46 MB: within both"},
      {801, 450, 1, 1.0, {"801x450 and 1 frame", "--scale 0.99 makes it 792x445"},
       "one pixel too wide, however short"},
      {1920, 1080, 96, 1.0,
       {"about 199 MB", "--scale 0.41 makes it 787x442, about 33 MB"},
       "a 1080p loop of 4 s: the width sets the scale"},
      {640, 360, 500, 0.5,
       {"640x360 and 500 frames", "about 115 MB", "--scale 0.32 makes it 409x230, about 47 MB"},
       "narrow but long: the size sets it, as a part of the render's own --scale"},
      {1920, 1080, 96, std::nullopt,
       {"frames rendered with --scale 0.41"},
       "joined frames: they are rendered smaller, not joined smaller"},
  };
  for (const GifCase& c : cases) {
    const std::optional<std::string> note =
        largeGifNote("v.gif", c.width, c.height, c.frames, c.renderScale);
    EXPECT_EQ(note.has_value(), !c.told.empty()) << c.guards << ": " << note.value_or("");
    // The check above is not fatal, so a note that is wrongly absent must not be dereferenced
    // here.
    if (!note) continue;
    EXPECT_EQ(note->rfind("v.gif: ", 0), 0u) << *note;
    for (const std::string& part : c.told) {
      EXPECT_NE(note->find(part), std::string::npos) << c.guards << ": " << *note;
    }
  }
}

}  // namespace
}  // namespace recurva::cli
