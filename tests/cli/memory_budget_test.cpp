#include "base/memory_budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/cli_error.h"
#include "base/machine_memory.h"
#include "images/image_io.h"
#include "rendering/render_setup.h"
#include "temp_folder.h"

namespace recurva::cli {
namespace {

constexpr std::uint64_t kK = 1024;
constexpr std::uint64_t kM = kK * 1024;
constexpr std::uint64_t kG = kM * 1024;
constexpr std::uint64_t kT = kG * 1024;

TEST(MemorySize, ReadsANumberAndAUnitOfPowersOf1024) {
  const struct {
    const char* text;
    std::uint64_t bytes;
  } cases[] = {
      {"4G", 4 * kG},   {"512M", 512 * kM}, {"1.5G", 3 * kG / 2},
      {"64k", 64 * kK}, {"2T", 2 * kT},     {"4GB", 4 * kG},
      {"4GiB", 4 * kG}, {"4gib", 4 * kG},   {"1048576", 1048576},
      {"0.5K", 512},    {"1", 1},           {"16383T", 16383 * kT},
  };
  for (const auto& c : cases) {
    const std::optional<std::uint64_t> bytes = parseMemorySize(c.text);
    ASSERT_TRUE(bytes) << c.text;
    EXPECT_EQ(*bytes, c.bytes) << c.text;
  }
}

TEST(MemorySize, RefusesWhatIsNotASize) {
  for (const char* text : {"",          "0",    "0G",  "0.0001", "-1G",
                           "+1G",       "4 G",  " 4G", "4G ",    "4X",
                           "4GG",       "4Gb?", "G",   ".",      "1.2.3G",
                           "1e3",       "inf",  "nan", "0x10",   "99999999999999999999",
                           "17000000T", "4MiBs"}) {
    EXPECT_FALSE(parseMemorySize(text)) << "'" << text << "'";
  }
}

TEST(MemorySize, TextInTheLargestWholeUnit) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1K"},
      {1536, "1.5K"},
      {4 * kG, "4G"},
      {9 * kG + kG / 5, "9.2G"},
      {kT - 1, "1024G"},  // rounded to a tenth
      {std::numeric_limits<std::uint64_t>::max(), "16777216T"},
  };
  for (const auto& c : cases) EXPECT_EQ(memoryText(c.bytes), c.text) << c.bytes;
}

TEST(MemorySize, SumsAndProductsSaturate) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(addBytes(kMost - 1, 2), kMost);
  EXPECT_EQ(addBytes(3, 4), 7u);
  EXPECT_EQ(multiplyBytes(std::uint64_t(1) << 40, std::uint64_t(1) << 30), kMost);
  EXPECT_EQ(multiplyBytes(kMost, 0), 0u);
  EXPECT_EQ(multiplyBytes(6, 7), 42u);
}

TEST(MemoryBudget, GivenOrTheDefault) {
  const MemoryBudget given = memoryBudget(std::string("3G"));
  EXPECT_EQ(given.bytes, 3 * kG);
  EXPECT_EQ(given.origin, "--max-memory 3G");
  EXPECT_GT(memoryBudget(std::nullopt).bytes, 0u);
  try {
    memoryBudget(std::string("lots"), "--max-memory");
    FAIL() << "'lots' was read as a size";
  } catch (const CliError& error) {
    EXPECT_EQ(error.exitStatus(), 2);
    EXPECT_NE(std::string(error.what()).find("--max-memory: cannot read 'lots'"), std::string::npos)
        << error.what();
  }
}

// Half of what the process may have, and no more: a default of the whole machine would let a
// render take what the system and the programs beside it need.
TEST(MemoryBudget, TheDefaultIsHalfOfTheMachineOrOfItsControlGroup) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  ASSERT_GT(pages, 0);
  ASSERT_GT(pageSize, 0);
  std::uint64_t most = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  if (const std::optional<std::uint64_t> group = controlGroupMemoryLimit()) {
    most = std::min(most, *group);
  }
  const MemoryBudget budget = defaultMemoryBudget();
  EXPECT_EQ(budget.bytes, most / 2) << budget.origin;
  EXPECT_EQ(budget.origin.rfind("half of the ", 0), 0u) << budget.origin;
}

// The control group's limit as the files of a made-up /proc/self/cgroup and cgroup mount say:
// v2's memory.max of the process's group, or the mount's root inside a container that shows no
// deeper folder; v1's memory.limit_in_bytes under the memory controller's folder, also where it
// shares a hierarchy with other controllers. "max", v1's huge "no limit", zero, text, a group
// file without a memory line and a missing one give nothing.
TEST(ControlGroupMemoryLimit, ReadsTheLimitOfTheProcesssGroupInEitherVersion) {
  struct File {
    const char* path;  // under the mount's root
    const char* text;
  };
  struct Case {
    const char* what;
    const char* groups;  // nullptr: no such file
    std::vector<File> files;
    std::optional<std::uint64_t> limit;
  };
  const Case cases[] = {
      {"v2: the group's own limit",
       "0::/user/app\n",
       {{"user/app/memory.max", "4294967296\n"}, {"memory.max", "max\n"}},
       4 * kG},
      {"v2: no limit of its own, the root's",
       "0::/user/app\n",
       {{"user/app/memory.max", "max\n"}, {"memory.max", "1073741824"}},
       kG},
      {"v2: the group's folder not shown, the root's",
       "0::/hidden\n",
       {{"memory.max", "536870912\n"}},
       512 * kM},
      {"v2: max everywhere",
       "0::/g\n",
       {{"g/memory.max", "max"}, {"memory.max", "max"}},
       std::nullopt},
      {"v1: the memory controller's group",
       "12:pids:/docker/c\n4:memory:/docker/c\n",
       {{"memory/docker/c/memory.limit_in_bytes", "2147483648\n"}},
       2 * kG},
      {"v1: memory beside other controllers",
       "7:cpu,memory,cpuacct:/g\n",
       {{"memory/g/memory.limit_in_bytes", "268435456"}},
       256 * kM},
      {"v1: no limit is the largest page-aligned long",
       "4:memory:/\n",
       {{"memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       std::nullopt},
      {"v1: a controller named like memory is not it",
       "4:memory_x:/g\n",
       {{"memory/g/memory.limit_in_bytes", "268435456"}},
       std::nullopt},
      {"a limit of zero", "0::/g\n", {{"g/memory.max", "0"}}, std::nullopt},
      {"a limit that is not a number", "0::/g\n", {{"g/memory.max", "lots"}}, std::nullopt},
      {"no memory line",
       "3:cpuset:/g\n",
       {{"memory/g/memory.limit_in_bytes", "1024"}},
       std::nullopt},
      {"lines without a path", "garbage\n1\n", {{"memory.max", "1024"}}, std::nullopt},
      {"no groups file", nullptr, {{"memory.max", "1024"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const cli_test::TempFolder folder;
    const std::filesystem::path mount = folder.path() / "mount";
    for (const File& file : c.files) {
      const std::filesystem::path path = mount / file.path;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << file.text;
    }
    const std::string groups = folder.file("cgroup");
    if (c.groups) std::ofstream(groups) << c.groups;
    EXPECT_EQ(controlGroupMemoryLimit(groups, mount.string()), c.limit) << c.what;
  }
}

ImageHeader headerOf(FileWindows windows, int channels = 4) {
  ImageHeader header;
  header.path = "in.exr";
  header.windows = windows;
  header.channels = channels;
  header.filePixelBytes = static_cast<std::size_t>(channels) * 2;
  return header;
}

// What a render holds grows with what it renders. Each line compares two renders of which the
// first must need more, at least by `atLeast` bytes (what the second lacks, counted here).
TEST(RenderBytes, GrowsWithWhatTheRenderHolds) {
  const FileWindows small{0, 0, 1000, 1000, 0, 0, 1000, 1000};
  const FileWindows far{-20000, -20000, 8, 8, 0, 0, 64, 64};
  const FileWindows wide{0, 0, 8, 8, 0, 0, 30000, 30000};
  // The render window of `small`, with few pixels of the source in it.
  const FileWindows fewPixels{0, 0, 8, 8, 0, 0, 1000, 1000};
  const double frame = 1000.0 * 1000 * 4 * 4;  // float RGBA
  RenderShape still;
  RenderShape sequence = still;
  sequence.frames = 50;
  sequence.cpus = 4;
  RenderShape twoAtOnce = sequence;
  twoAtOnce.concurrentRenders = 2;
  RenderShape supersampled = still;
  supersampled.samplesPerSide = 4;
  RenderShape alpha = still;
  alpha.alpha = true;
  RenderShape half = still;
  half.scale = 0.5;
  const struct {
    const char* guards;
    FileWindows a;
    RenderShape shapeA;
    FileWindows b;
    RenderShape shapeB;
    double atLeast;
  } cases[] = {
      // The render covers the data and the display window: a far data window makes it large.
      {"far data window", far, still, small, still, 20064.0 * 20064 * 16 - 3 * frame},
      {"large display window", wide, still, small, still, 30000.0 * 30000 * 16 - 3 * frame},
      // Frames in flight: at least two more, each with its converted copy.
      {"a sequence holds more frames", small, sequence, small, still, 2 * frame},
      {"a second instance keeps its last frame", small, twoAtOnce, small, sequence, frame},
      {"supersampling keeps a mean and a double per sample", small, supersampled, small, still,
       frame + 1000.0 * 1000 * 4 * 8},
      {"one-channel output", small, still, small, alpha, 0.75 * frame},
      {"half scale", small, still, small, half, 0.75 * frame},
      // The same render window: the source's pixels alone differ, held as read, at the render
      // scale and in the host's copy.
      {"a source is held at each stage", small, still, fewPixels, still,
       3 * frame - 3 * 8 * 8 * 16},
  };
  for (const auto& c : cases) {
    const double a = static_cast<double>(renderBytes(headerOf(c.a), Depth::kFloat, c.shapeA));
    const double b = static_cast<double>(renderBytes(headerOf(c.b), Depth::kFloat, c.shapeB));
    EXPECT_GE(a - b, c.atLeast) << c.guards << ": " << a << " against " << b;
  }
}

TEST(RenderBytes, NoLessThanTheReadAndNeverWrapping) {
  // A thousand channels: the read itself is the larger part.
  const ImageHeader many = headerOf({0, 0, 100, 100, 0, 0, 100, 100}, 1000);
  EXPECT_GE(renderBytes(many, Depth::kFloat, RenderShape()), readingBytes(many, Depth::kFloat));
  // A megapixel of them: the read is gigabytes, the render after it a few hundred megabytes.
  const ImageHeader manyLarge = headerOf({0, 0, 1000, 1000, 0, 0, 1000, 1000}, 1000);
  EXPECT_GE(renderBytes(manyLarge, Depth::kFloat, RenderShape()),
            readingBytes(manyLarge, Depth::kFloat));
  // The largest windows a header may hold: the sums saturate instead of wrapping to a small need.
  const ImageHeader huge = headerOf({0, 0, INT_MAX, INT_MAX, 0, 0, INT_MAX, INT_MAX}, 65535);
  EXPECT_GT(renderBytes(huge, Depth::kFloat, RenderShape()), std::uint64_t(1) << 62);
}

// The read holds the file's rows in all their channels before they are made RGBA: a header of
// many channels needs that much, counted here without the estimate (a sample of each channel
// of each pixel, as read in float).
TEST(ReadingBytes, CountsEveryChannelOfTheFile) {
  const struct {
    int width, height, channels;
  } cases[] = {{100, 100, 1000}, {4000, 3000, 64}, {20000, 20000, 5}};
  for (const auto& c : cases) {
    const ImageHeader header =
        headerOf({0, 0, c.width, c.height, 0, 0, c.width, c.height}, c.channels);
    const double rows = double(c.width) * c.height * c.channels * 4;
    EXPECT_GE(double(readingBytes(header, Depth::kFloat)), rows)
        << c.width << "x" << c.height << ", " << c.channels << " channels";
  }
}

TEST(RenderMemoryCheck, RefusesOverTheBudgetNamingFileWindowsAndBytes) {
  const HeaderCheck check = renderMemoryCheck(RenderShape(), {kG, "--max-memory 1G"});
  EXPECT_NO_THROW(check(headerOf({0, 0, 100, 100, 0, 0, 100, 100}), Depth::kFloat));
  try {
    check(headerOf({-20000, -20000, 8, 8, 0, 0, 64, 64}), Depth::kFloat);
    FAIL() << "a render of 20064 x 20064 float pixels fits in 1G";
  } catch (const CliError& error) {
    const std::string message = error.what();
    for (const char* part : {"cannot render 'in.exr'", "data window 8x8 at (-20000, -20000)",
                             "display window 64x64 at (0, 0)", "would need ",
                             "more than the 1G allowed (--max-memory 1G)"}) {
      EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
    }
  }
  // Windows whose layout leaves the int range are refused however large the budget.
  const HeaderCheck unbounded =
      renderMemoryCheck(RenderShape(), {std::numeric_limits<std::uint64_t>::max(), "all"});
  EXPECT_THROW(unbounded(headerOf({INT_MIN, 0, 8, 8, INT_MAX - 100, 0, 64, 64}), Depth::kByte),
               CliError);
}

// The budget is what a command may take: a need of the whole budget is let through, one byte
// more is refused.
TEST(RefuseOverBudget, TakesTheBudgetToTheByte) {
  const ImageHeader header = headerOf({0, 0, 100, 100, 0, 0, 100, 100});
  const MemoryBudget budget{kG, "--max-memory 1G"};
  EXPECT_NO_THROW(refuseOverBudget("render", header, Depth::kFloat, kG, budget));
  EXPECT_THROW(refuseOverBudget("render", header, Depth::kFloat, kG + 1, budget), CliError);
}

}  // namespace
}  // namespace recurva::cli
