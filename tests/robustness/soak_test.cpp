// One process rendering a keyframed sequence of 1,000 small frames through the host library:
// every frame answers OK and gives its images back, the last frame is what a fresh instance
// renders at that time (nothing accumulates between renders), and the resident memory after
// the first frames stays flat. LeakSanitizer, in the sanitizer build, checks the process at
// exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <vector>

#include "bundle_session.h"
#include "recurva/host/image.h"

namespace robust {
namespace {

constexpr int kFrames = 1000;

// Resident set size in bytes, from /proc/self/statm.
long residentBytes() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed blocks in its quarantine (up to 256 MiB) before reuse.
constexpr long kAllowedGrowth = 300L << 20;
#else
constexpr long kAllowedGrowth = 8L << 20;
#endif

void animate(recurva::host::Instance& instance) {
  instance.setParamKeys("rotation", {{0.0, 0.0}, {double(kFrames - 1), 3.0}});
  instance.setParamKeys("zoom", {{0.0, 0.0}, {500.0, 1.5}, {double(kFrames - 1), -0.5}});
  instance.setParamKeys("evolution", {{0.0, 0.0}, {double(kFrames - 1), 2.0}});
  instance.setParamKeys("spin", {{0.0, 1}, {300.0, 2}, {700.0, -1}});
}

std::vector<unsigned char> outputBytes(const recurva::host::Image& image) {
  const unsigned char* data = static_cast<const unsigned char*>(image.data());
  const long rowLength = long(image.width()) * image.bytesPerPixel();
  std::vector<unsigned char> bytes;
  for (int row = 0; row < image.height(); ++row) {
    const unsigned char* start = data + long(row) * image.rowBytes();
    bytes.insert(bytes.end(), start, start + rowLength);
  }
  return bytes;
}

TEST(Soak, AThousandKeyframedFramesInOneProcessStayFlat) {
  BundleSession session;
  ASSERT_EQ(session.runToRender().status, kOfxStatOK);
  animate(*session.instance());
  long afterTen = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    session.setup().time = frame;
    ASSERT_EQ(session.render(), kOfxStatOK) << "frame " << frame;
    ASSERT_EQ(session.unreleasedImages(), 0) << "frame " << frame;
    if (frame == 9) afterTen = residentBytes();
  }
  const long afterAll = residentBytes();
  const std::vector<unsigned char> last = outputBytes(session.instance()->outputImage());

  ASSERT_EQ(session.createInstance(), kOfxStatOK);
  animate(*session.instance());
  session.setup().time = kFrames - 1;
  ASSERT_EQ(session.render(), kOfxStatOK);
  EXPECT_EQ(outputBytes(session.instance()->outputImage()), last)
      << "the last frame of the sequence differs from a fresh render of it";

  ASSERT_GT(afterTen, 0);
  const long growth = afterAll - afterTen;
  std::cout << "resident memory after frame 10: " << afterTen / 1024 << " KiB, after frame "
            << kFrames << ": " << afterAll / 1024 << " KiB, growth " << growth / 1024 << " KiB\n";
  RecordProperty("rss_after_frame_10_kib", afterTen / 1024);
  RecordProperty("rss_growth_kib", growth / 1024);
  EXPECT_LT(growth, kAllowedGrowth);
}

}  // namespace
}  // namespace robust
