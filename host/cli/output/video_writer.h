#ifndef RECURVA_CLI_VIDEO_WRITER_H
#define RECURVA_CLI_VIDEO_WRITER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/safe_write.h"
#include "ffmpeg_process.h"
#include "frame_writer.h"
#include "images/image.h"

// Frames as one video: raw frames streamed to ffmpeg's standard input, no image files in
// between. The container is named by the output's extension, with the codec a video editor
// would pick for it:
//   .mp4 .mov  H.264 (libx264), yuv420p in BT.709, CRF 18 (visually lossless)
//   .webm      VP9 (libvpx-vp9), yuv420p in BT.709, CRF 31
//   .gif       a palette made from the whole clip, looping
//   .mkv       FFV1, lossless: keeps the alpha and 16-bit samples (float ones become 16-bit)
// yuv420p halves the colour resolution, so H.264 takes only even sizes: an odd width or height
// gets one black column or row at the right or top. The video is written into a temporary file
// beside the target and renamed when ffmpeg has exited with success.
namespace recurva::cli {

enum class VideoKind { kMp4, kMov, kWebm, kGif, kMkv };

// The kind a file name asks for by its extension (any case); nothing for other names.
std::optional<VideoKind> videoKindOf(const std::string& path);

// The frame rates a video takes. The slowest is a frame every 100 s, which every kind holds as
// given (GIF's frame delay, in hundredths of a second, ends at 655.35 s); below it the rate
// soon becomes one ffmpeg cannot read as a fraction at all (1e-308 is "Invalid argument").
constexpr double kLeastFps = 0.01;
constexpr double kMostFps = 1000.0;

struct VideoOptions {
  double fps = 24.0;
  std::optional<int> quality;  // the encoder's CRF: lower is better; the kind's default if none
  std::string codec;           // an ffmpeg encoder name instead of the kind's; empty: default
  unsigned threads = 1;        // for ffmpeg's encoder
  std::string program = "ffmpeg";
  int frames = 1;  // the frames the video is to hold, for the size a GIF comes to
  // The render's --scale, from which a smaller one is suggested; none for frames joined as they
  // are.
  std::optional<double> renderScale;
};

// GIF holds about a byte per pixel of every frame (a dithered palette compresses poorly), and
// making its palette is slow: past these a note suggests a smaller --scale.
constexpr int kGifWidestQuick = 800;
constexpr double kGifLargestQuickBytes = 50e6;

// The note for a GIF of `frames` frames of width x height that is wider than kGifWidestQuick or
// estimated larger than kGifLargestQuickBytes, suggesting the --scale that brings it within
// both; nothing for a GIF within them.
std::optional<std::string> largeGifNote(const std::string& target, int width, int height,
                                        int frames, std::optional<double> renderScale);

// Throws CliError (usage) when the options do not fit the kind: a rate out of range, a quality
// for a kind without one, a codec name that is not one.
void checkVideoOptions(VideoKind kind, const VideoOptions& options);

// The frames' layout as rendered.
struct FrameFormat {
  int width = 0;
  int height = 0;
  int channels = 4;  // 4 RGBA, 1 alpha
  Depth depth = Depth::kByte;
};

// One row of `width` pixels as fed to ffmpeg: `toChannels` equal to `fromChannels`, or 3 from 4
// (the alpha left out); `toDepth` Byte or Short. Samples are rounded to the nearest, floats
// clamped to 0-1 first and NaN taken as 0.
void convertVideoRow(const unsigned char* from, int fromChannels, Depth fromDepth,
                     unsigned char* to, int toChannels, Depth toDepth, int width);

class VideoWriter : public FrameWriter {
 public:
  // Reserves the temporary file and starts ffmpeg; throws CliError when either fails.
  VideoWriter(const std::string& target, VideoKind kind, const FrameFormat& format,
              const VideoOptions& options);

  std::unique_ptr<EncodedFrame> encode(int index, const host::Image& frame,
                                       CpuSlots& slots) override;
  void deliver(int index, std::unique_ptr<EncodedFrame> frame) override;
  void finish() override;
  std::vector<std::string> takeNotes() override;

  // The arguments ffmpeg is started with (after the program name).
  const std::vector<std::string>& ffmpegArguments() const { return _arguments; }

 private:
  std::string _target;
  FrameFormat _format;
  int _fedChannels = 4;
  Depth _fedDepth = Depth::kByte;
  std::mutex _notesMutex;  // encode() adds notes on the workers
  std::vector<std::string> _notes;
  std::string _alphaDropNote;  // for the first frame with transparent parts; empty if alpha is kept
  std::atomic<bool> _alphaDropTold{false};
  std::vector<std::string> _arguments;
  PendingFile _pending;
  std::unique_ptr<FfmpegProcess> _ffmpeg;  // stopped before the pending file is removed
};

}  // namespace recurva::cli

#endif
