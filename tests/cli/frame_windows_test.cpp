#include "images/frame_windows.h"

#include <gtest/gtest.h>

#include <climits>

namespace recurva::cli {

// Found by the test's messages through the argument's namespace.
void PrintTo(const PixelRect& r, std::ostream* out) {
  *out << "{" << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2 << "}";
}

namespace {

struct LayoutCase {
  const char* guards;
  FileWindows windows;
  double scale;
  PixelRect data, display, render;
};

TEST(FrameLayout, FileWindowsInTheEffectsCoordinates) {
  const LayoutCase cases[] = {
      {"one window at the origin",
       {0, 0, 64, 48, 0, 0, 64, 48},
       1.0,
       {0, 0, 64, 48},
       {0, 0, 64, 48},
       {0, 0, 64, 48}},
      // File rows count downward: a data window near the top lies high in the effect's rows.
      {"data window inside, nearer the top",
       {8, 2, 48, 36, 0, 0, 64, 48},
       1.0,
       {8, 10, 56, 46},
       {0, 0, 64, 48},
       {0, 0, 64, 48}},
      {"overscan: the render covers the data window too",
       {-4, -2, 72, 52, 0, 0, 64, 48},
       1.0,
       {-4, -2, 68, 50},
       {0, 0, 64, 48},
       {-4, -2, 68, 50}},
      {"display window away from the origin",
       {110, 50, 20, 10, 100, 40, 40, 30},
       1.0,
       {10, 10, 30, 20},
       {0, 0, 40, 30},
       {0, 0, 40, 30}},
      {"half scale: offsets round down, sizes up",
       {9, 5, 47, 35, 0, 0, 64, 48},
       0.5,
       {4, 4, 28, 22},
       {0, 0, 32, 24},
       {0, 0, 32, 24}},
  };
  for (const LayoutCase& c : cases) {
    const FrameLayout layout = layoutOf(c.windows, c.scale);
    EXPECT_EQ(layout.data, c.data) << c.guards;
    EXPECT_EQ(layout.display, c.display) << c.guards;
    EXPECT_EQ(layout.render, c.render) << c.guards;
    // The data window written back gives the file's windows at that scale.
    const FileWindows back = fileWindowsOf(layout, layout.data);
    EXPECT_EQ(back.x, layout.file.x) << c.guards;
    EXPECT_EQ(back.y, layout.file.y) << c.guards;
    EXPECT_EQ(back.width, layout.file.width) << c.guards;
    EXPECT_EQ(back.height, layout.file.height) << c.guards;
    EXPECT_EQ(back.fullWidth, layout.file.fullWidth) << c.guards;
    // The 64-bit extent, worked out before the layout is trusted, agrees with it.
    const RenderExtent extent = renderExtentOf(c.windows, c.scale);
    EXPECT_TRUE(extent.fits) << c.guards;
    EXPECT_EQ(extent.width, layout.render.width()) << c.guards;
    EXPECT_EQ(extent.height, layout.render.height()) << c.guards;
  }
}

// Windows a header may hold anywhere in the int range: the extent is counted in 64 bits and says
// when the layout's corners would not fit an int.
TEST(FrameLayout, RenderExtentOfWindowsFarApart) {
  const struct {
    const char* guards;
    FileWindows windows;
    double scale;
    std::int64_t width, height;
    bool fits;
  } cases[] = {
      {"small data window far from a small display window",
       {-20000, -20000, 64, 64, 0, 0, 64, 64},
       1.0,
       20064,
       20064,
       true},
      {"the same at half scale", {-20000, -20000, 64, 64, 0, 0, 64, 64}, 0.5, 10032, 10032, true},
      {"huge display window", {0, 0, 8, 8, 0, 0, 30000, 30000}, 1.0, 30000, 30000, true},
      {"data window at the far left of the int range, display at the right",
       {INT_MIN, 0, 8, 8, INT_MAX - 100, 0, 64, 64},
       1.0,
       4294967259LL,
       64,
       false},
      {"data window running past the end of the int range",
       {INT_MAX - 4, 0, 8, 8, INT_MAX - 4, 0, 8, 8},
       1.0,
       8,
       8,
       false},
      {"windows each as wide as an int goes, side by side",
       {0, 0, INT_MAX, 1, INT_MIN + 1, 0, INT_MAX, 1},
       1.0,
       4294967294LL,
       1,
       false},
  };
  for (const auto& c : cases) {
    const RenderExtent extent = renderExtentOf(c.windows, c.scale);
    EXPECT_EQ(extent.width, c.width) << c.guards;
    EXPECT_EQ(extent.height, c.height) << c.guards;
    EXPECT_EQ(extent.fits, c.fits) << c.guards;
  }
}

}  // namespace
}  // namespace recurva::cli
