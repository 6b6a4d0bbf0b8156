// Time against size of the lossless writers' settings: each candidate writes each picture a few
// times; the table gives the median time and the size, both also relative to OpenImageIO's
// default setting for the format. The command line's fast default is the quickest candidate
// whose files all stay within 1.5 times the default's size.
//
//   recurva_bench_write OUT.md PHOTO...   (the test card is always added)
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "images/image_io.h"
#include "images/test_card.h"

namespace {

namespace cli = recurva::cli;

// One setting of a writer. The two lists are kept apart because an OpenImageIO attribute takes its
// type from the value given; with both empty the writer uses its own defaults.
struct Candidate {
  std::string label;
  std::vector<std::pair<std::string, std::string>> stringAttributes;
  std::vector<std::pair<std::string, int>> intAttributes;
};

struct Format {
  std::string name;  // OpenImageIO's
  std::string extension;
  std::vector<cli::Depth> depths;
  std::vector<Candidate> candidates;  // the first is OpenImageIO's default
};

// The first candidate of each format must stay the one without attributes, since main divides by
// its results. PNG gets 29 candidates: the default, one at level 0, four at each of levels 1 to 5
// and 9, and three at level 6, where the adaptive filter is the default already listed.
std::vector<Format> formats() {
  std::vector<Candidate> png;
  // "adaptive" is libpng's own choice per row among all five filters.
  const std::pair<const char*, int> filters[] = {
      {"adaptive", 0}, {"none", 8}, {"sub", 16}, {"up", 32}, {"paeth", 128}};
  png.push_back({"level 6, adaptive (default)", {}, {}});
  for (int level : {0, 1, 2, 3, 4, 5, 6, 9}) {
    for (const auto& [name, bits] : filters) {
      if (level == 6 && bits == 0) continue;
      if (level == 0 && bits != 8) continue;  // no compression: a filter only costs time
      if (level != 0 && bits == 8) continue;  // no filter: far larger files at every level
      png.push_back({"level " + std::to_string(level) + ", " + name,
                     {},
                     {{"png:compressionLevel", level}, {"png:filter", bits}}});
    }
  }
  std::vector<Candidate> exr;
  exr.push_back({"zip (default)", {}, {}});
  // The number after the colon is the compression level, so one string sets both method and level.
  for (const char* c : {"none", "rle", "zips", "zip:1", "zip:2", "zip:3", "zip:9", "piz"}) {
    exr.push_back({c, {{"compression", c}}, {}});
  }
  std::vector<Candidate> tiff;
  tiff.push_back({"zip (default)", {}, {}});
  for (const char* c : {"none", "lzw", "zip:1", "zip:2", "zip:3", "zip:4", "zip:5", "zip:9"}) {
    tiff.push_back({c, {{"compression", c}}, {}});
  }
  return {{"png", ".png", {cli::Depth::kByte, cli::Depth::kShort}, png},
          {"openexr", ".exr", {cli::Depth::kFloat}, exr},
          {"tiff", ".tif", {cli::Depth::kByte, cli::Depth::kShort}, tiff}};
}

// Gives both the file's type and the type of the pixels in memory, so writing needs no conversion.
// Any depth other than the two tested counts as float.
OIIO::TypeDesc typeOf(cli::Depth depth) {
  if (depth == cli::Depth::kByte) return OIIO::TypeDesc::UINT8;
  if (depth == cli::Depth::kShort) return OIIO::TypeDesc::UINT16;
  return OIIO::TypeDesc::FLOAT;
}

struct Measure {
  double seconds = 0;
  std::uintmax_t bytes = 0;
};

// Writes the same file three times and returns the median time with the size of the last write. A
// failed write ends the whole program, so no row is summed with a picture left out.
Measure writeTimed(const cli::Image& image, const Format& format, const Candidate& candidate,
                   const std::string& path) {
  std::vector<double> times;
  std::uintmax_t bytes = 0;
  for (int repeat = 0; repeat < 3; ++repeat) {
    OIIO::ImageSpec header(image.width, image.height, image.channels, typeOf(image.depth));
    header.alpha_channel = 3;
    for (const auto& [name, value] : candidate.stringAttributes) header.attribute(name, value);
    for (const auto& [name, value] : candidate.intAttributes) header.attribute(name, value);
    // The clock covers opening, writing and closing, because a writer may still put out data in
    // close(); building the header and reading the size stay outside.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(format.name);
    if (!out || !out->open(path, header) ||
        !out->write_image(typeOf(image.depth), image.pixels.data()) || !out->close()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    bytes = std::filesystem::file_size(path);
  }
  std::sort(times.begin(), times.end());
  // With three sorted times, index 1 is the middle: 0.30, 0.21 and 0.24 s give 0.24. Changing the
  // number of repeats means changing this index.
  return {times[1], bytes};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: recurva_bench_write OUT.md [PHOTO...]\n");
    return 2;
  }
  std::vector<std::pair<std::string, cli::Image>> sources;
  for (int i = 2; i < argc; ++i) {
    sources.emplace_back(std::filesystem::path(argv[i]).filename().string(),
                         cli::readImage(argv[i], cli::Depth::kByte).image);
  }
  sources.emplace_back("test card", cli::drawTestCard(1920, 1080));

  // One thread per file, as the command line's writers run: OpenEXR would otherwise compress
  // on every CPU and time a different thing.
  OIIO::attribute("exr_threads", 1);
  // The process id keeps two runs at the same time from writing into the same directory.
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("recurva-write-bench-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(scratch);
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  for (const Format& format : formats()) {
    for (const cli::Depth depth : format.depths) {
      // Converted once per depth and before any timing, so the cost of conversion stays out of the
      // measured times.
      std::vector<cli::Image> pictures;
      for (const auto& source : sources)
        pictures.push_back(cli::convertDepth(source.second, depth));
      std::string names;
      for (const auto& source : sources) names += (names.empty() ? "" : ", ") + source.first;
      std::fprintf(out, "\n%s, %s: time and size summed over %zu pictures (%s)\n",
                   format.name.c_str(), cli::depthName(depth), pictures.size(), names.c_str());
      std::fprintf(out, "\n| setting | ms | MB | time / default | worst size / default |\n");
      std::fprintf(out, "|---|---:|---:|---:|---:|\n");
      // Holds the first candidate's result for each picture. An entry is added just before the
      // line that divides by it, so the first row shows 1.00 in both ratio columns, and the later
      // candidates find the list complete.
      std::vector<Measure> defaults;
      for (std::size_t c = 0; c < format.candidates.size(); ++c) {
        double seconds = 0;
        double bytes = 0;
        double worstRatio = 0;
        for (std::size_t p = 0; p < pictures.size(); ++p) {
          const Measure m = writeTimed(pictures[p], format, format.candidates[c],
                                       scratch + "/w" + format.extension);
          if (c == 0) defaults.push_back(m);
          seconds += m.seconds;
          bytes += static_cast<double>(m.bytes);
          // Keeps the largest ratio of a single picture, not the ratio of the sums: files of 12
          // and 3 MB against 10 and 2 MB give 1.50, while the totals would give 1.25.
          worstRatio = std::max(worstRatio, double(m.bytes) / double(defaults[p].bytes));
        }
        double defaultSeconds = 0;
        for (const Measure& m : defaults) defaultSeconds += m.seconds;
        std::fprintf(out, "| %s | %.0f | %.1f | %.2f | %.2f |\n",
                     format.candidates[c].label.c_str(), seconds * 1000, bytes / 1e6,
                     seconds / defaultSeconds, worstRatio);
        // Lets finished rows be read while later candidates still run.
        std::fflush(out);
      }
    }
  }
  std::fclose(out);
  std::filesystem::remove_all(scratch);
  return 0;
}
