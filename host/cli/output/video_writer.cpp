#include "video_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/cli_error.h"
#include "base/number_text.h"
#include "base/stage_times.h"
#include "images/host_frames.h"
#include "images/stored_alpha.h"

namespace recurva::cli {

namespace {

struct KindFacts {
  VideoKind kind;
  const char* extension;
  const char* muxer;
  const char* name;  // for messages
  bool keepsAlpha;
  bool keepsSixteenBits;
  bool hasQuality;
  int defaultQuality;
  int mostQuality;
};

// The table of containers: what each holds and how its quality is counted.
constexpr KindFacts kKinds[] = {
    {VideoKind::kMp4, ".mp4", "mp4", "MP4 (H.264)", false, false, true, 18, 51},
    {VideoKind::kMov, ".mov", "mov", "QuickTime (H.264)", false, false, true, 18, 51},
    {VideoKind::kWebm, ".webm", "webm", "WebM (VP9)", false, false, true, 31, 63},
    {VideoKind::kGif, ".gif", "gif", "GIF", false, false, false, 0, 0},
    {VideoKind::kMkv, ".mkv", "matroska", "Matroska (FFV1)", true, true, false, 0, 0},
};

const KindFacts& factsOf(VideoKind kind) {
  for (const KindFacts& facts : kKinds) {
    if (facts.kind == kind) return facts;
  }
  return kKinds[0];
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isEncoderName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// ffmpeg's name of the raw layout fed to it.
const char* rawPixelFormat(int channels, Depth depth) {
  const bool sixteen = depth != Depth::kByte;
  switch (channels) {
    case 1:
      return sixteen ? "gray16le" : "gray";
    case 3:
      return sixteen ? "rgb48le" : "rgb24";
    default:
      return sixteen ? "rgba64le" : "rgba";
  }
}

// One sample in another depth, rounded as image writers round: to the nearest, a float
// clamped to 0-1 first (NaN taken as 0). Each is arithmetic on one sample only, so that the
// loops over whole rows below become vector instructions.
template <typename To, typename From>
To sampleAs(From value);
template <>
std::uint8_t sampleAs<std::uint8_t>(std::uint8_t value) {
  return value;
}
template <>
std::uint16_t sampleAs<std::uint16_t>(std::uint16_t value) {
  return value;
}
template <>
std::uint16_t sampleAs<std::uint16_t>(std::uint8_t value) {
  return static_cast<std::uint16_t>(value * 257u);  // 65535 / 255, exactly
}
template <>
std::uint8_t sampleAs<std::uint8_t>(std::uint16_t value) {
  // value * 255 / 65535 to the nearest; it never falls halfway between two integers.
  return static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u);
}
template <typename To>
To fromFloat(float value, double most) {
  // Written so that NaN fails the first test; after the clamp, truncating is rounding down.
  const double clamped = value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0;
  return static_cast<To>(clamped * most + 0.5);
}
template <>
std::uint8_t sampleAs<std::uint8_t>(float value) {
  return fromFloat<std::uint8_t>(value, 255.0);
}
template <>
std::uint16_t sampleAs<std::uint16_t>(float value) {
  return fromFloat<std::uint16_t>(value, 65535.0);
}

// A row of `width` pixels from `FromChannels` samples of `From` each to the first `ToChannels`
// samples of each in `To`. The samples are loaded and stored through memcpy (the rows are
// bytes), which the compiler turns into plain vector loads and stores.
template <typename From, typename To, int FromChannels, int ToChannels>
void convertRowAs(const unsigned char* from, unsigned char* to, int width) {
  const std::size_t pixels = static_cast<std::size_t>(width);
  for (std::size_t i = 0; i < pixels; ++i) {
    From in[FromChannels];
    std::memcpy(in, from + i * sizeof in, sizeof in);
    To out[ToChannels];
    for (int c = 0; c < ToChannels; ++c) out[c] = sampleAs<To>(in[c]);
    std::memcpy(to + i * sizeof out, out, sizeof out);
  }
}

template <typename From, typename To>
void convertRowFrom(const unsigned char* from, int fromChannels, unsigned char* to, int toChannels,
                    int width) {
  if (fromChannels == 4 && toChannels == 3) {
    convertRowAs<From, To, 4, 3>(from, to, width);
  } else {
    // The same channels: one run of samples.
    convertRowAs<From, To, 1, 1>(from, to, width * fromChannels);
  }
}

template <typename From>
void convertRowTo(const unsigned char* from, int fromChannels, unsigned char* to, int toChannels,
                  Depth toDepth, int width) {
  if (toDepth == Depth::kByte) {
    convertRowFrom<From, std::uint8_t>(from, fromChannels, to, toChannels, width);
  } else {
    convertRowFrom<From, std::uint16_t>(from, fromChannels, to, toChannels, width);
  }
}

struct RawFrame : EncodedFrame {
  // Left uninitialised until the rows are written into it: zeroing it first would be one more
  // pass over every frame.
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
};

}  // namespace

void convertVideoRow(const unsigned char* from, int fromChannels, Depth fromDepth,
                     unsigned char* to, int toChannels, Depth toDepth, int width) {
  switch (fromDepth) {
    case Depth::kByte:
      convertRowTo<std::uint8_t>(from, fromChannels, to, toChannels, toDepth, width);
      break;
    case Depth::kShort:
      convertRowTo<std::uint16_t>(from, fromChannels, to, toChannels, toDepth, width);
      break;
    case Depth::kFloat:
      convertRowTo<float>(from, fromChannels, to, toChannels, toDepth, width);
      break;
  }
}

std::optional<VideoKind> videoKindOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = lowered(slash == std::string::npos ? path : path.substr(slash + 1));
  for (const KindFacts& facts : kKinds) {
    const std::string extension = facts.extension;
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
      return facts.kind;
    }
  }
  return std::nullopt;
}

void checkVideoOptions(VideoKind kind, const VideoOptions& options) {
  const KindFacts& facts = factsOf(kind);
  if (!(options.fps >= kLeastFps && options.fps <= kMostFps)) {
    throw usageError("--fps: " + formatNumber(options.fps) + " is not a frame rate from " +
                     formatNumber(kLeastFps) + " to " + formatNumber(kMostFps));
  }
  if (options.quality) {
    if (!facts.hasQuality) {
      throw usageError(std::string("--quality: ") + facts.name + " has no quality setting" +
                       (kind == VideoKind::kMkv ? " (it is lossless)" : ""));
    }
    if (*options.quality < 0 || *options.quality > facts.mostQuality) {
      throw usageError("--quality: " + std::to_string(*options.quality) +
                       " is not a CRF from 0 to " + std::to_string(facts.mostQuality) + " for " +
                       facts.name);
    }
  }
  if (!options.codec.empty() && !isEncoderName(options.codec)) {
    throw usageError("--codec: '" + options.codec +
                     "' is not an ffmpeg encoder name (letters, digits and '_')");
  }
}

std::optional<std::string> largeGifNote(const std::string& target, int width, int height,
                                        int frames, std::optional<double> renderScale) {
  const double bytes = static_cast<double>(width) * height * std::max(1, frames);
  if (width <= kGifWidestQuick && bytes <= kGifLargestQuickBytes) return std::nullopt;
  // Within both limits, rounded down to hundredths so that the suggestion does keep to them.
  const double factor = std::min({1.0, static_cast<double>(kGifWidestQuick) / width,
                                  std::sqrt(kGifLargestQuickBytes / bytes)});
  const double scale =
      std::max(0.01, std::floor(factor * renderScale.value_or(1.0) * 100.0) / 100.0);
  const double shrink = scale / renderScale.value_or(1.0);
  const int smallWidth = std::max(1, static_cast<int>(width * shrink));
  const int smallHeight = std::max(1, static_cast<int>(height * shrink));
  const auto megabytes = [](double count) {
    return std::to_string(std::max(1L, std::lround(count / 1e6))) + " MB";
  };
  const std::string how = renderScale ? "--scale " + formatNumber(scale)
                                      : "frames rendered with --scale " + formatNumber(scale);
  return target + ": a GIF of " + std::to_string(width) + "x" + std::to_string(height) + " and " +
         std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " comes to about " +
         megabytes(bytes) + " and is slow to make; " + how + " makes it " +
         std::to_string(smallWidth) + "x" + std::to_string(smallHeight) + ", about " +
         megabytes(static_cast<double>(smallWidth) * smallHeight * std::max(1, frames));
}

VideoWriter::VideoWriter(const std::string& target, VideoKind kind, const FrameFormat& format,
                         const VideoOptions& options)
    : _target(target), _format(format), _pending(target) {
  const KindFacts& facts = factsOf(kind);
  _fedChannels = format.channels;
  // Told once a frame shows transparent parts: dropping an opaque alpha loses nothing.
  if (format.channels == 4 && !facts.keepsAlpha) {
    // ffmpeg's scaler would drop the alpha on the way to yuv420p itself, to the same samples,
    // but RGB measured a little faster for the whole command: a quarter fewer bytes through the
    // pipe and ffmpeg's one reading thread, for a vectorised loop here of under a millisecond a
    // 1080p frame. A GIF's palette would take the alpha for transparency besides.
    _fedChannels = 3;
    _alphaDropNote = target + ": " + facts.name + " holds no alpha, the alpha is dropped";
  }
  _fedDepth = Depth::kByte;
  if (format.depth != Depth::kByte && facts.keepsSixteenBits) _fedDepth = Depth::kShort;
  if (format.depth != _fedDepth) {
    _notes.push_back(target + ": " + facts.name + " holds no " + depthPhrase(format.depth) +
                     " samples, written as " + depthPhrase(_fedDepth));
  }

  std::vector<std::string>& a = _arguments;
  // ffmpeg tells a failed write of the file's last bytes (its trailer, the close) and still exits
  // 0 unless errors end it (-xerror): a video cut short by a full disk would be taken as whole.
  a = {"-hide_banner",
       "-nostdin",
       "-xerror",
       "-loglevel",
       "error",
       "-f",
       "rawvideo",
       "-pixel_format",
       rawPixelFormat(_fedChannels, _fedDepth),
       "-video_size",
       std::to_string(format.width) + "x" + std::to_string(format.height),
       "-framerate",
       formatNumber(options.fps),
       "-i",
       "pipe:0"};
  const bool defaultCodec = options.codec.empty();
  const bool yuv420 =
      kind == VideoKind::kMp4 || kind == VideoKind::kMov || kind == VideoKind::kWebm;
  std::vector<std::string> filters;
  if (yuv420 && defaultCodec && kind != VideoKind::kWebm &&
      (format.width % 2 != 0 || format.height % 2 != 0)) {
    // Padding keeps every rendered pixel; the added line is at the top (file rows run down).
    filters.push_back("pad=ceil(iw/2)*2:ceil(ih/2)*2:0:oh-ih:black");
    _notes.push_back(target + ": H.264 in yuv420p takes only even sizes, " +
                     std::to_string(format.width) + "x" + std::to_string(format.height) +
                     " is padded with black to " + std::to_string(format.width + format.width % 2) +
                     "x" + std::to_string(format.height + format.height % 2));
  }
  if (yuv420) {
    filters.push_back("scale=out_color_matrix=bt709:out_range=tv");
    filters.push_back("format=yuv420p");
  }
  if (kind == VideoKind::kGif) {
    if (std::optional<std::string> large = largeGifNote(target, format.width, format.height,
                                                        options.frames, options.renderScale)) {
      _notes.push_back(*large);
    }
    filters.push_back(
        "split[frames][again];[again]palettegen=stats_mode=full[palette];"
        "[frames][palette]paletteuse");
  }
  if (!filters.empty()) {
    std::string chain;
    for (const std::string& filter : filters) chain += (chain.empty() ? "" : ",") + filter;
    a.insert(a.end(), {"-vf", chain});
  }
  const std::string quality =
      std::to_string(options.quality ? *options.quality : facts.defaultQuality);
  if (!defaultCodec) {
    a.insert(a.end(), {"-c:v", options.codec});
    if (options.quality) a.insert(a.end(), {"-crf", quality});
  } else if (kind == VideoKind::kMp4 || kind == VideoKind::kMov) {
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "fast", "-crf", quality});
  } else if (kind == VideoKind::kWebm) {
    a.insert(a.end(), {"-c:v", "libvpx-vp9", "-crf", quality, "-b:v", "0", "-deadline", "good",
                       "-cpu-used", "4", "-row-mt", "1"});
  } else if (kind == VideoKind::kGif) {
    a.insert(a.end(), {"-loop", "0"});
  } else if (kind == VideoKind::kMkv) {
    a.insert(a.end(), {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slices", "4", "-slicecrc", "1"});
  }
  if (yuv420) {
    a.insert(a.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
  }
  if (kind == VideoKind::kMp4 || kind == VideoKind::kMov) {
    a.insert(a.end(), {"-movflags", "+faststart"});
  }
  a.insert(a.end(), {"-threads", std::to_string(std::max(1u, options.threads))});
  // "file:" keeps ffmpeg from reading a protocol ("pipe:", "http:") into the name.
  a.insert(a.end(), {"-f", facts.muxer, "-y", "file:" + _pending.temporaryPath()});
  _ffmpeg = std::make_unique<FfmpegProcess>(options.program, a);
}

std::unique_ptr<EncodedFrame> VideoWriter::encode(int, const host::Image& frame, CpuSlots& slots) {
  const OneSlot slot(&slots);
  const StageTimer converting(Stage::kConvert);
  const Image image = fromHostImage(frame);
  if (!_alphaDropNote.empty() && !_alphaDropTold.load() && !alphaIsOpaque(image) &&
      !_alphaDropTold.exchange(true)) {
    const std::lock_guard<std::mutex> lock(_notesMutex);
    _notes.push_back(_alphaDropNote);
  }
  auto raw = std::make_unique<RawFrame>();
  const std::size_t sampleBytes = _fedDepth == Depth::kByte ? 1 : 2;
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * _fedChannels * sampleBytes;
  raw->size = rowBytes * image.height;
  raw->bytes.reset(new unsigned char[raw->size]);
  unsigned char* to = raw->bytes.get();
  const bool sameLayout = _fedChannels == image.channels && _fedDepth == image.depth;
  // Rows go out top first, as video frames are stored.
  for (int y = image.height - 1; y >= 0; --y, to += rowBytes) {
    if (sameLayout) {
      std::memcpy(to, image.row(y), rowBytes);
    } else {
      convertVideoRow(image.row(y), image.channels, image.depth, to, _fedChannels, _fedDepth,
                      image.width);
    }
  }
  return raw;
}

void VideoWriter::deliver(int, std::unique_ptr<EncodedFrame> frame) {
  const auto& raw = static_cast<const RawFrame&>(*frame);
  const StageTimer encoding(Stage::kEncode);
  try {
    _ffmpeg->write(raw.bytes.get(), raw.size);
  } catch (const CliError& error) {
    throw failure("cannot write '" + _target + "': " + error.what());
  }
}

void VideoWriter::finish() {
  try {
    const StageTimer finishing(Stage::kFinish);
    _ffmpeg->finish();
  } catch (const CliError& error) {
    throw failure("cannot write '" + _target + "': " + error.what());
  }
  struct stat written;
  if (stat(_pending.temporaryPath().c_str(), &written) != 0 || written.st_size == 0) {
    throw failure("ffmpeg wrote nothing into '" + _target + "'");
  }
  _pending.commit();
}

std::vector<std::string> VideoWriter::takeNotes() {
  const std::lock_guard<std::mutex> lock(_notesMutex);
  std::vector<std::string> notes;
  notes.swap(_notes);
  return notes;
}

}  // namespace recurva::cli
