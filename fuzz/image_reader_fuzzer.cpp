// The command line's reading of a source file, through OpenImageIO's readers, with the memory
// budget a render puts on it. The first byte picks the file's extension (so the reader of that
// format takes it), the second how the render would use it (depth, alpha, scale, frames); the
// rest is the file. The bytes are written to a file of that extension and read as `recurva
// render` reads its source.
//
// Checked on every input: the read either throws the command line's own error or gives an RGBA
// picture of the data window's size in the depth asked, whose windows lay out inside the int
// range and whose render the budget holds.
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/cli_error.h"
#include "base/memory_budget.h"
#include "images/frame_windows.h"
#include "images/image_io.h"
#include "rendering/render_setup.h"
#include "resident_bundle.h"

namespace {

namespace cli = recurva::cli;

// The extensions of the formats OpenImageIO reads here, those it also writes first (the seeds
// are made by it, see make-image-seeds). Movies (ffmpeg) and volumes (OpenVDB) are not pictures
// a render takes.
const char* const kExtensions[] = {
    "png", "jpg", "tif", "exr",  "gif", "bmp", "hdr",  "ppm", "tga",
    "sgi", "rla", "iff", "fits", "dpx", "ico", "webp", "jp2", "zfile",
    "psd", "dds", "cin", "pic",  "pgm", "pfm", "heic", "dcm", "dng",
};
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

// Small enough that a case's allocations stay far under libFuzzer's RSS limit with the
// sanitizer's own memory beside them.
constexpr std::uint64_t kBudget = std::uint64_t(256) << 20;

// The folder of the input files, removed at exit. Never freed: the exit handler that removes it
// may run after static objects are destroyed.
const std::string& folder() {
  static const std::string* const made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "image-reader-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return new std::string(pattern);
  }();
  return *made;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr, "cannot write %s", path.c_str());
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size, "short write of %s",
             path.c_str());
  FUZZ_CHECK(std::fclose(file) == 0, "cannot close %s", path.c_str());
}

}  // namespace

// One case at a time on one thread, as the fuzzer runs them: OpenImageIO's own pool would only
// add threads beside it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OIIO::attribute("threads", 1);
  OIIO::attribute("exr_threads", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* extension = kExtensions[data[0] % kExtensionCount];
  const std::uint8_t use = data[1];
  const std::string path = folder() + "/input." + extension;
  writeFile(path, data + 2, size - 2);

  std::optional<cli::Depth> depth;
  switch (use % 4) {
    case 1:
      depth = cli::Depth::kByte;
      break;
    case 2:
      depth = cli::Depth::kShort;
      break;
    case 3:
      depth = cli::Depth::kFloat;
      break;
    default:
      break;
  }
  cli::RenderShape shape;
  shape.alpha = (use & 4) != 0;
  shape.scale = (use & 8) != 0 ? 0.37 : 1.0;
  shape.frames = (use & 16) != 0 ? 100 : 1;
  shape.samplesPerSide = (use & 32) != 0 ? 3 : 1;
  shape.cpus = 4;
  const cli::MemoryBudget budget{kBudget, "fuzzing"};

  try {
    const cli::SourceFile source =
        cli::readImage(path, depth, cli::renderMemoryCheck(shape, budget));
    const cli::Image& image = source.image;
    FUZZ_CHECK(image.channels == 4, "%d channels", image.channels);
    FUZZ_CHECK(!depth || image.depth == *depth, "not read in the depth asked");
    FUZZ_CHECK(image.width == source.windows.width && image.height == source.windows.height,
               "a %dx%d picture of a %dx%d data window", image.width, image.height,
               source.windows.width, source.windows.height);
    FUZZ_CHECK(image.pixels.size() ==
                   static_cast<std::size_t>(image.width) * image.height * image.pixelBytes(),
               "%zu bytes of pixels", image.pixels.size());
    FUZZ_CHECK(cli::renderExtentOf(source.windows, shape.scale).fits, "windows past an int");
    // The layout the render would use: its arithmetic must stay in range (UBSan watches).
    const cli::FrameLayout layout = cli::layoutOf(source.windows, shape.scale);
    FUZZ_CHECK(layout.render.width() >= layout.data.width() &&
                   layout.render.height() >= layout.data.height(),
               "a render window smaller than the data window");
  } catch (const cli::CliError&) {
    // Refused or unreadable: the command line's own one-line error.
  }
  return 0;
}
