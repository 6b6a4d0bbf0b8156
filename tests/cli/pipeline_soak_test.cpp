// Long runs of the frame pipeline: a loop into picture files and into MP4 stays within the
// pipeline's memory bound with a flat count of open descriptors, and its frames are right at the
// start, middle and end; interrupts at random moments leave only whole, correct frames and no
// temporary file. The default suite runs a short form; RECURVA_PIPELINE_SOAK=long runs the long
// one (1,000 frames at 1920 x 1080, 200 interrupts) and prints the figures.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "host_reference.h"
#include "image_fixtures.h"
#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using recurva::host::Image;
using recurva::host::ParamValue;

struct SoakSize {
  int width;
  int height;
  int frames;      // of the long loop
  int interrupts;  // in all; a tenth of them go to video runs
};

// AddressSanitizer keeps freed memory in quarantine and adds shadow memory: its resident size is
// not the pipeline's, so a sanitized build checks everything but the memory figures.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif
#else
constexpr bool kMemoryMeasurable = true;
#endif

bool longForm() {
  const char* form = std::getenv("RECURVA_PIPELINE_SOAK");
  return form && std::string(form) == "long";
}

SoakSize soakSize() {
  return longForm() ? SoakSize{1920, 1080, 1000, 200} : SoakSize{480, 270, 60, 20};
}

unsigned seed() {
  const char* given = std::getenv("RECURVA_PIPELINE_SOAK_SEED");
  return given ? unsigned(std::strtoul(given, nullptr, 10)) : 18u;
}

double radiusFor(const SoakSize& size) { return size.height * 0.4; }

std::vector<std::string> loopArguments(const SoakSize& size, const std::string& output,
                                       int frames) {
  return {"render",
          "in.png",
          output,
          "--loop",
          std::to_string(frames),
          "--radius",
          std::to_string(radiusFor(size))};
}

ReferenceSettings settingsOf(const SoakSize& size, int frame, int frames) {
  ReferenceSettings settings;
  settings.canonicalSize = {double(size.width), double(size.height)};
  settings.values["center"] = ParamValue({size.width / 2.0, size.height / 2.0});
  settings.values["position"] = ParamValue({size.width / 2.0, size.height / 2.0});
  settings.values["radius"] = ParamValue(radiusFor(size));
  settings.values["evolution"] = ParamValue(frame / double(frames));
  settings.time = frame;
  return settings;
}

std::string frameName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "f.%04d.png", frame);
  return name;
}

unsigned cpusOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return unsigned(CPU_COUNT(&set));
}

// What /proc says of a running process; zero fields once it is gone.
struct ProcessSample {
  long rssKiB = 0;
  long peakRssKiB = 0;
  int descriptors = 0;
  bool running = false;
};

ProcessSample sample(int pid) {
  ProcessSample result;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    const auto value = [&] { return std::atol(line.c_str() + line.find(':') + 1); };
    if (line.rfind("State:", 0) == 0) result.running = line.find('Z') == std::string::npos;
    if (line.rfind("VmRSS:", 0) == 0) result.rssKiB = value();
    if (line.rfind("VmHWM:", 0) == 0) result.peakRssKiB = value();
  }
  std::error_code error;
  for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    ++result.descriptors;
  }
  return result;
}

// A run watched from outside every 5 ms until it ends.
struct WatchedRun {
  CommandResult result;
  std::vector<ProcessSample> samples;  // only those taken while it ran
  long peakRssKiB = 0;                 // of recurva alone (VmHWM), the last seen
};

WatchedRun watch(const std::vector<std::string>& arguments, const std::string& folder) {
  WatchedRun run;
  RunningRecurva running(arguments, folder);
  for (;;) {
    const ProcessSample now = sample(running.pid());
    if (!now.running) break;
    // Before its exec and while it exits, the process holds next to nothing of its own.
    if (now.rssKiB > 1024) run.samples.push_back(now);
    run.peakRssKiB = std::max(run.peakRssKiB, now.peakRssKiB);
    usleep(5000);
  }
  run.result = running.wait();
  return run;
}

// The largest of a field over samples [from, to) of the run.
template <typename Field>
long largest(const std::vector<ProcessSample>& samples, std::size_t from, std::size_t to,
             Field field) {
  long most = 0;
  for (std::size_t i = from; i < to && i < samples.size(); ++i) {
    most = std::max(most, long(field(samples[i])));
  }
  return most;
}

// An opaque picture of smooth waves, distinct in each channel and in x and y: the spiral's colour
// is then a picture wherever it covers the frame, which a video (without alpha, and lossy) can be
// compared on. The test fixture's noise from pixel to pixel would be lost to any lossy codec.
void writeSource(const TempFolder& folder, const SoakSize& size) {
  std::vector<unsigned char> pixels(std::size_t(size.width) * size.height * 4);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const double wave = std::sin((x * (c + 2.0) + y * (3.0 - c)) * 12.0 / size.width + c);
        const float value = c == 3 ? 1.0f : float(0.5 + 0.4 * wave);
        pixels[(std::size_t(y) * size.width + x) * 4 + c] =
            static_cast<unsigned char>(std::lround(value * 255));
      }
    }
  }
  const std::string path = folder.file("in.png");
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out &&
              out->open(path, OIIO::ImageSpec(size.width, size.height, 4, OIIO::TypeDesc::UINT8)));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
  out->close();
}

// The pipeline's bound and what lies outside it. The frames: at most K = CPUs + 1 in flight and
// (2K + 1) frames of memory; at the soak's sizes that is far below the pipeline's memory budget,
// which would lower K (where it does, for 4K float frames, frames in flight are counted in the
// pipeline's own tests). The fixed part is measured: the peak of a one-frame render of the same
// source (libraries, the source's copies, one frame and one writer), plus 4 MiB for each further
// writer's buffers and thread arena.
struct MemoryBound {
  long frameKiB;
  unsigned framesInFlight;
  unsigned writers;
  long fixedKiB;
  long totalKiB() const {
    return fixedKiB + long(2 * framesInFlight + 1) * frameKiB + long(writers - 1) * 4096;
  }
};

MemoryBound boundFor(const SoakSize& size, const TempFolder& folder) {
  MemoryBound bound{};
  const double frameBytes = double(size.width) * size.height * 4;
  bound.frameKiB = long(std::ceil(frameBytes / 1024));
  const unsigned cpus = cpusOfThisProcess();
  bound.framesInFlight = cpus + 1;
  bound.writers = cpus;
  const CommandResult still =
      runRecurva({"render", "in.png", "still.png", "--radius", std::to_string(radiusFor(size))},
                 folder.path().string());
  EXPECT_EQ(still.exitStatus, 0) << still.err;
  bound.fixedKiB = still.peakRssKiB;
  fs::remove(folder.path() / "still.png");
  return bound;
}

// Memory and descriptors of the whole run, printed for the long form's figures.
void checkFlat(const WatchedRun& run, const MemoryBound& bound, bool recurvaAlone,
               const std::string& what) {
  ASSERT_GE(run.samples.size(), 6u) << what << ": the run ended before it could be watched";
  // The first third holds the start-up (reading, the first frames filling the pipeline); a
  // growth per frame puts the last third above the middle one by many frames' worth.
  const std::size_t third = run.samples.size() / 3;
  const auto rss = [](const ProcessSample& s) { return s.rssKiB; };
  const auto fds = [](const ProcessSample& s) { return s.descriptors; };
  const long middleRss = largest(run.samples, third, 2 * third, rss);
  const long lastRss = largest(run.samples, 2 * third, run.samples.size(), rss);
  const long middleFds = largest(run.samples, third, 2 * third, fds);
  const long lastFds = largest(run.samples, 2 * third, run.samples.size(), fds);
  std::printf(
      "%s: %.1f s, %zu samples; VmRSS first/last sample %ld/%ld KiB, peak of middle/last third "
      "%ld/%ld KiB; "
      "peak (VmHWM) %ld KiB, wait4 ru_maxrss %ld KiB; bound %ld KiB (fixed %ld, K %u, W %u, "
      "frame %ld KiB); descriptors first/last %d/%d, peak of middle/last third %ld/%ld\n",
      what.c_str(), run.result.wallSeconds, run.samples.size(), run.samples.front().rssKiB,
      run.samples.back().rssKiB, middleRss, lastRss, run.peakRssKiB, run.result.peakRssKiB,
      bound.totalKiB(), bound.fixedKiB, bound.framesInFlight, bound.writers, bound.frameKiB,
      run.samples.front().descriptors, run.samples.back().descriptors, middleFds, lastFds);
  // Slack for every writer holding a frame file open at one sample and not at another, and (below)
  // for the allocator settling.
  EXPECT_LE(lastFds, middleFds + long(bound.writers)) << what << ": descriptors grow";
  if (!kMemoryMeasurable) return;
  EXPECT_LE(run.peakRssKiB, bound.totalKiB()) << what;
  if (recurvaAlone) {
    EXPECT_LE(run.result.peakRssKiB, bound.totalKiB()) << what;
  }
  // A short run is over before the allocator settles: only the bound holds it.
  if (longForm()) {
    EXPECT_LE(lastRss, middleRss + std::max(2 * bound.frameKiB, 4096L)) << what;
  }
}

// The frame of an MP4, decoded by ffmpeg as 8-bit RGB into a PNG file.
FilePixels decodedFrame(const std::string& video, int frame, const std::string& into) {
  const CommandResult decoded = runProgram({"ffmpeg", "-v", "error", "-y", "-i", video, "-vf",
                                            "select=eq(n\\," + std::to_string(frame) + ")",
                                            "-frames:v", "1", "-pix_fmt", "rgb24", into});
  EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
  return readFile(into);
}

// Peak signal-to-noise ratio of the colour of a decoded video frame against its picture-file
// frame, in dB, over the pixels whose 3 x 3 neighbourhood is opaque in the picture: the video
// drops alpha, so colour under transparency is not a picture, and yuv420p shares chroma between
// neighbours across the spiral's transparent edges.
double opaquePsnr(const FilePixels& decoded, const FilePixels& expected) {
  const auto opaqueAround = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = std::clamp(x + dx, 0, expected.width - 1);
        const int ny = std::clamp(y + dy, 0, expected.height - 1);
        if (expected.at(nx, ny, 3) < 1.0f) return false;
      }
    }
    return true;
  };
  double squares = 0;
  long count = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      if (!opaqueAround(x, y)) continue;
      for (int c = 0; c < 3; ++c) {
        const double difference = decoded.at(x, y, c) - expected.at(x, y, c);
        squares += difference * difference;
        ++count;
      }
    }
  }
  EXPECT_GT(count, long(expected.width) * expected.height / 10) << "too few opaque pixels";
  return squares == 0 ? 99.0 : 10 * std::log10(count / squares);
}

int framesOf(const std::string& video) {
  const CommandResult probed =
      runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video});
  return std::atoi(probed.out.c_str());
}

TEST(PipelineSoak, LongLoopStaysWithinItsBoundAndItsFramesAreRight) {
  const SoakSize size = soakSize();
  TempFolder folder;
  writeSource(folder, size);
  const MemoryBound bound = boundFor(size, folder);
  const fs::path frames = folder.path() / "frames";
  fs::create_directory(frames);
  fs::copy_file(folder.path() / "in.png", frames / "in.png");

  const WatchedRun pictures =
      watch(loopArguments(size, "f.####.png", size.frames), frames.string());
  ASSERT_EQ(pictures.result.exitStatus, 0) << pictures.result.err;
  checkFlat(pictures, bound, true, std::to_string(size.frames) + " frames into PNG files");
  EXPECT_EQ(std::distance(fs::directory_iterator(frames), fs::directory_iterator()),
            size.frames + 1)
      << "every frame and the source, no temporary file";

  const Image source = sourceFromFile(folder.file("in.png"), OIIO::TypeDesc::UINT8);
  const int checked[] = {0, size.frames / 2, size.frames - 1};
  for (const int frame : checked) {
    EXPECT_TRUE(fileHoldsImage((frames / frameName(frame)).string(),
                               referenceRender(source, settingsOf(size, frame, size.frames))))
        << "frame " << frame;
  }

  const WatchedRun video = watch(loopArguments(size, "v.mp4", size.frames), frames.string());
  ASSERT_EQ(video.result.exitStatus, 0) << video.result.err;
  // ffmpeg's own memory is its encoder's, outside the pipeline: only recurva's peak is bounded.
  checkFlat(video, bound, false, std::to_string(size.frames) + " frames into MP4");
  EXPECT_EQ(framesOf((frames / "v.mp4").string()), size.frames);
  // H.264 at CRF 18 in yuv420p is not lossless, and the spiral's copies shrink to detail finer
  // than its chroma: a decoded frame must be close to its picture-file frame (over 25 dB; about
  // 29 dB at 480 x 270 and 36 dB at 1920 x 1080), and clearly closer to it than to the frame a
  // quarter of the loop away (under 8 dB), which shows it is that frame, in its place.
  for (const int frame : checked) {
    const FilePixels decoded =
        decodedFrame((frames / "v.mp4").string(), frame, folder.file("decoded.png"));
    const FilePixels expected = readFile((frames / frameName(frame)).string());
    const int other = (frame + size.frames / 4) % size.frames;
    const FilePixels otherFrame = readFile((frames / frameName(other)).string());
    ASSERT_EQ(decoded.width, expected.width);
    ASSERT_EQ(decoded.height, expected.height);
    const double quality = opaquePsnr(decoded, expected);
    const double againstOther = opaquePsnr(decoded, otherFrame);
    std::printf("MP4 frame %d: %.1f dB against its PNG frame, %.1f dB against frame %d\n", frame,
                quality, againstOther, other);
    EXPECT_GT(quality, 25.0) << "frame " << frame;
    EXPECT_GT(quality, againstOther + 3.0) << "frame " << frame;
  }
  for (const auto& entry : fs::directory_iterator(frames)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// Whether any process still names the folder in its arguments (an ffmpeg left behind).
bool processNames(const std::string& folder) {
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(entry->path() / "cmdline");
    const std::string arguments((std::istreambuf_iterator<char>(in)), {});
    if (arguments.find(folder) != std::string::npos) return true;
  }
  return false;
}

// The frames an interrupt left: each must be the reference render. A file equal byte for byte to
// one already checked needs no second render.
class FrameChecker {
 public:
  explicit FrameChecker(const SoakSize& size, const Image& source, int loop)
      : _size(size), _source(source), _loop(loop) {}

  testing::AssertionResult check(const fs::path& file, int frame) {
    const std::string bytes = readBytes(file.string());
    const auto known = _checked.find(frame);
    if (known != _checked.end() && known->second == bytes) return testing::AssertionSuccess();
    testing::AssertionResult same =
        fileHoldsImage(file.string(), referenceRender(_source, settingsOf(_size, frame, _loop)));
    if (same) _checked[frame] = bytes;
    return same;
  }

 private:
  SoakSize _size;
  const Image& _source;
  int _loop;
  std::map<int, std::string> _checked;
};

TEST(PipelineSoak, InterruptsAtRandomMomentsLeaveOnlyWholeFrames) {
  const SoakSize size = soakSize();
  // Small frames in both forms, so that an interrupt finds frames being written on every writer.
  const SoakSize frameSize{longForm() ? 320 : 160, longForm() ? 180 : 90, 0, size.interrupts};
  constexpr int kLoop = 100000;  // never ends before its interrupt
  TempFolder folder;
  writeSource(folder, frameSize);
  const Image source = sourceFromFile(folder.file("in.png"), OIIO::TypeDesc::UINT8);
  FrameChecker checker(frameSize, source, kLoop);
  std::mt19937 random(seed());
  // Half the picture-file runs are interrupted early, from start-up (the handler not yet
  // installed) to the first frames; the others once a frame past the first few hundred is
  // written (seconds in, pending files made and freed hundreds of times), a moment after it.
  std::uniform_int_distribution<int> earlyMicroseconds(0, 300000);
  // Under AddressSanitizer the command is several times slower: the short form's late runs
  // then stop soon after the 256th file, still past the first files' pending slots.
  std::uniform_int_distribution<int> lateFrame(300, longForm()           ? 1200
                                                    : kMemoryMeasurable ? 450
                                                                        : 360);
  std::uniform_int_distribution<int> afterFrameMicroseconds(0, 5000);
  std::uniform_int_distribution<int> videoMicroseconds(0, longForm() ? 4000000 : 1500000);
  const int videoRuns = std::max(2, size.interrupts / 10);
  const int pictureRuns = size.interrupts - videoRuns;
  int withFrames = 0;
  int framesSeen = 0;
  int mostFrames = 0;
  std::map<int, int> statuses;
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < size.interrupts; ++run) {
    const bool video = run >= pictureRuns;
    const bool late = !video && run % 2 == 1;
    const int delay = video ? videoMicroseconds(random)
                      : late ? afterFrameMicroseconds(random)
                             : earlyMicroseconds(random);
    const int afterFrame = late ? lateFrame(random) : -1;
    const fs::path runFolder = folder.path() / ("run" + std::to_string(run));
    fs::create_directory(runFolder);
    fs::copy_file(folder.path() / "in.png", runFolder / "in.png");
    CommandResult result;
    {
      RunningRecurva running(loopArguments(frameSize, video ? "v.mp4" : "f.####.png", kLoop),
                             runFolder.string());
      if (late) {
        // Bounded: a run that stops on its own fails below on its exit status.
        const fs::path awaited = runFolder / frameName(afterFrame);
        for (int polls = 0; polls < 300000 && !fs::exists(awaited) && sample(running.pid()).running;
             ++polls) {
          usleep(1000);
        }
      }
      usleep(useconds_t(delay));
      running.sendSignal(SIGINT);
      result = running.wait();
    }
    const std::string what =
        "run " + std::to_string(run) + " (SIGINT " +
        (late ? "after frame " + std::to_string(afterFrame) + " and " : std::string("after ")) +
        std::to_string(delay) + " us" + (video ? ", video" : "") + ")";
    ++statuses[result.exitStatus];
    EXPECT_EQ(result.exitStatus, 128 + SIGINT) << what << ": " << result.err;
    int frames = 0;
    std::vector<int> numbers;
    for (const auto& entry : fs::directory_iterator(runFolder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '.') << what << ": a temporary file is left: " << name;
      if (name == "in.png" || name[0] == '.') continue;
      EXPECT_FALSE(video) << what << ": the interrupted video is left: " << name;
      if (video) continue;
      ++frames;
      numbers.push_back(std::atoi(name.c_str() + 2));
    }
    // Every frame is whole; the first and the last few (those written as the interrupt came)
    // are the reference's, which a late run's hundreds of frames would take long to render.
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const fs::path file = runFolder / frameName(numbers[i]);
      if (i == 0 || i + 8 >= numbers.size()) {
        EXPECT_TRUE(checker.check(file, numbers[i])) << what << ", " << file.filename();
      } else {
        const FilePixels pixels = readFile(file.string());
        EXPECT_EQ(pixels.width, frameSize.width) << what << ", " << file.filename();
        EXPECT_EQ(pixels.height, frameSize.height) << what << ", " << file.filename();
      }
    }
    if (video) {
      // ffmpeg is killed and reaped before recurva goes; a moment for the kernel to say so.
      bool left = processNames(runFolder.string());
      for (int polls = 0; left && polls < 50; ++polls) {
        usleep(10000);
        left = processNames(runFolder.string());
      }
      EXPECT_FALSE(left) << what << ": ffmpeg outlived recurva";
    }
    withFrames += frames > 0;
    framesSeen += frames;
    mostFrames = std::max(mostFrames, frames);
    fs::remove_all(runFolder);
  }
  std::string statusText;
  for (const auto& [status, count] : statuses) {
    statusText += " " + std::to_string(count) + " x " + std::to_string(status);
  }
  std::printf(
      "%d interrupts (%d of picture-file runs at %dx%d, %d of them after frame 300 or later, %d "
      "of MP4 runs), seed %u, %.1f s: exit statuses%s; %d runs had frames, %d frames checked, at "
      "most %d in one run\n",
      size.interrupts, pictureRuns, frameSize.width, frameSize.height, pictureRuns / 2, videoRuns,
      seed(),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
      statusText.c_str(), withFrames, framesSeen, mostFrames);
}

}  // namespace
}  // namespace cli_test
