#include "image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "base/cli_error.h"
#include "base/memory_budget.h"
#include "base/quiet_stderr.h"
#include "base/row_bands.h"
#include "base/safe_write.h"
#include "frame_windows.h"
#include "output_conversion.h"
#include "png_bands.h"
#include "stored_alpha.h"
#include "tiff_layout.h"

namespace recurva::cli {

OIIO::TypeDesc sampleType(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return OIIO::TypeDesc::UINT8;
    case Depth::kShort:
      return OIIO::TypeDesc::UINT16;
    case Depth::kFloat:
      break;
  }
  return OIIO::TypeDesc::FLOAT;
}

namespace {

Depth depthOfFileType(OIIO::TypeDesc type) {
  if (type == OIIO::TypeDesc::UINT8) return Depth::kByte;
  if (type == OIIO::TypeDesc::UINT16) return Depth::kShort;
  return Depth::kFloat;
}

const char* depthLabel(OIIO::TypeDesc type) {
  if (type == OIIO::TypeDesc::UINT8) return "8-bit";
  if (type == OIIO::TypeDesc::UINT16) return "16-bit";
  if (type == OIIO::TypeDesc::HALF) return "half float";
  if (type == OIIO::TypeDesc::FLOAT) return "32-bit float";
  return type.c_str();
}

// OpenImageIO's messages may run over several lines; ours are one line.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text.empty() ? "unknown error" : text;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The sample of full alpha in a depth's type: 255, 65535 or 1.0.
template <typename Sample>
Sample fullSample() {
  if constexpr (std::is_same_v<Sample, float>) {
    return 1.0f;
  } else {
    return std::numeric_limits<Sample>::max();
  }
}

// Where each RGBA channel of the result comes from in the file: a channel index, or -1 for
// "opaque" (alpha) and -2 for "zero" (colour of an alpha-only file).
struct ChannelMap {
  int source[4];
  std::string note;
};

// The alpha of a file of four channels or more: the one the reader names when it lies after the
// colour, else the fourth. Readers' indices are not trusted: OpenImageIO's GIF reader names a
// fifth channel of four.
int alphaIndex(const OIIO::ImageSpec& header) {
  const int alpha = header.alpha_channel;
  return alpha >= 3 && alpha < header.nchannels ? alpha : 3;
}

ChannelMap mapChannels(const OIIO::ImageSpec& header) {
  const int n = header.nchannels;
  if (n == 1) {
    if (header.alpha_channel == 0 || header.channel_name(0) == "A") {
      return {{-2, -2, -2, 0}, "one channel named alpha, read as alpha over black"};
    }
    return {{0, 0, 0, -1}, "one channel, read as grey: the output holds it as colour"};
  }
  if (n == 2) return {{0, 0, 0, 1}, "two channels, read as grey and alpha"};
  if (n == 3) return {{0, 1, 2, -1}, ""};
  const int alpha = alphaIndex(header);
  std::string note;
  if (n > 4) {
    note = std::to_string(n) + " channels, only the first three and the alpha (" +
           std::string(header.channel_name(alpha)) + ") are used";
  }
  return {{0, 1, 2, alpha}, note};
}

// Rows [first, end) of the file's rows (top row first) into `image` (bottom row first) as RGBA,
// each channel taken as `map` says; samples are copied, the depth is already the target one.
template <typename Sample>
void expandRows(const unsigned char* fileRows, int fileChannels, const ChannelMap& map,
                Image& image, int first, int end) {
  const std::size_t fileRowSamples = static_cast<std::size_t>(image.width) * fileChannels;
  for (int y = first; y < end; ++y) {
    const unsigned char* fromBytes = fileRows + fileRowSamples * sizeof(Sample) * y;
    unsigned char* toBytes = image.row(image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      Sample pixel[4];
      for (int c = 0; c < 4; ++c) {
        const int channel = map.source[c];
        if (channel >= 0) {
          std::memcpy(
              &pixel[c],
              fromBytes + (static_cast<std::size_t>(x) * fileChannels + channel) * sizeof(Sample),
              sizeof(Sample));
        } else {
          pixel[c] = channel == -1 ? fullSample<Sample>() : Sample(0);
        }
      }
      std::memcpy(toBytes + static_cast<std::size_t>(x) * sizeof pixel, pixel, sizeof pixel);
    }
  }
}

// Full alpha in rows [first, end) of an RGBA image read from RGB.
template <typename Sample>
void fillAlpha(Image& image, int first, int end) {
  const Sample full = fullSample<Sample>();
  for (int y = first; y < end; ++y) {
    unsigned char* alpha = image.row(y) + 3 * sizeof(Sample);
    for (int x = 0; x < image.width; ++x, alpha += 4 * sizeof(Sample)) {
      std::memcpy(alpha, &full, sizeof full);
    }
  }
}

void expandToRgba(const unsigned char* fileRows, int fileChannels, const ChannelMap& map,
                  Image& image, int threads) {
  forEachRowBand(image.height, threads, [&](int first, int end) {
    switch (image.depth) {
      case Depth::kByte:
        expandRows<unsigned char>(fileRows, fileChannels, map, image, first, end);
        return;
      case Depth::kShort:
        expandRows<unsigned short>(fileRows, fileChannels, map, image, first, end);
        return;
      case Depth::kFloat:
        expandRows<float>(fileRows, fileChannels, map, image, first, end);
        return;
    }
  });
}

}  // namespace

void checkReadableFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    throw failure("cannot read " + quoted(path) + ": " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) throw failure("cannot read " + quoted(path) + ": it is a folder");
}

std::string windowsText(const FileWindows& w) {
  const auto window = [](int x, int y, int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height) + " at (" + std::to_string(x) +
           ", " + std::to_string(y) + ")";
  };
  return "data window " + window(w.x, w.y, w.width, w.height) + ", display window " +
         window(w.fullX, w.fullY, w.fullWidth, w.fullHeight);
}

std::uint64_t readingBytes(const ImageHeader& header, Depth depth) {
  const std::uint64_t pixels = multiplyBytes(static_cast<std::uint64_t>(header.windows.width),
                                             static_cast<std::uint64_t>(header.windows.height));
  const std::uint64_t sample = bytesPerSample(depth);
  const std::uint64_t decoded = multiplyBytes(pixels, header.filePixelBytes);
  const std::uint64_t rows =
      multiplyBytes(pixels, multiplyBytes(static_cast<std::uint64_t>(header.channels), sample));
  const std::uint64_t rgba = multiplyBytes(pixels, 4 * sample);
  return addBytes(decoded, addBytes(rows, rgba));
}

void refuseOverBudget(const std::string& verb, const ImageHeader& header, Depth depth,
                      std::uint64_t needed, const MemoryBudget& budget) {
  if (needed <= budget.bytes) return;
  throw failure(
      "cannot " + verb + " " + quoted(header.path) + ": its " + windowsText(header.windows) + " (" +
      std::to_string(header.channels) + (header.channels == 1 ? " channel" : " channels") +
      ", read as " + depthPhrase(depth) + ") would need " + memoryText(needed) +
      " of memory, more than the " + memoryText(budget.bytes) + " allowed (" + budget.origin + ")");
}

namespace {

// readImage, or with `expand` false only the file's read: the samples are not made RGBA.
SourceFile readFile(const std::string& path, std::optional<Depth> depth, const HeaderCheck& check,
                    int threads, bool expand) {
  checkReadableFile(path);
  const SilencedStderr silenced;
  // Take the samples as stored: no premultiplying of files with unassociated alpha.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    throw failure("cannot read " + quoted(path) + ": " + oneLine(OIIO::geterror()));
  }
  const OIIO::ImageSpec header = in->spec();
  if (header.deep) throw failure("cannot read " + quoted(path) + ": deep images are not supported");
  if (header.width <= 0 || header.height <= 0 || header.nchannels <= 0) {
    throw failure("cannot read " + quoted(path) + ": the image has zero size (" +
                  std::to_string(header.width) + "x" + std::to_string(header.height) + ", " +
                  std::to_string(header.nchannels) + " channels)");
  }
  if (header.depth > 1)
    throw failure("cannot read " + quoted(path) + ": volume images are not supported");

  SourceFile source;
  source.fileDepth = depthOfFileType(header.format);
  source.hasAlpha =
      !(header.nchannels == 3 ||
        (header.nchannels == 1 && header.alpha_channel != 0 && header.channel_name(0) != "A"));
  source.alphaAssociated =
      readsAssociatedAlpha(in->format_name(), source.hasAlpha,
                           header.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0);
  source.colourSpace = header.get_string_attribute("oiio:ColorSpace");
  if (source.colourSpace.empty()) {
    source.colourSpace = source.fileDepth == Depth::kFloat ? "linear" : "sRGB";
  }
  source.windows = {header.x,      header.y,      header.width,      header.height,
                    header.full_x, header.full_y, header.full_width, header.full_height};
  if (header.full_width <= 0 || header.full_height <= 0) {
    source.windows.fullX = header.x;
    source.windows.fullY = header.y;
    source.windows.fullWidth = header.width;
    source.windows.fullHeight = header.height;
  }
  const float aspect = header.get_float_attribute("PixelAspectRatio", 1.0f);
  if (aspect > 0.0f && std::isfinite(aspect)) source.pixelAspectRatio = aspect;
  const Depth readDepth = depth ? *depth : source.fileDepth;
  ImageHeader fileHeader;
  fileHeader.path = path;
  fileHeader.windows = source.windows;
  fileHeader.channels = header.nchannels;
  fileHeader.filePixelBytes = header.pixel_bytes(true);
  if (!renderExtentOf(source.windows, 1.0).fits) {
    throw failure("cannot read " + quoted(path) + ": its " + windowsText(source.windows) +
                  " lie too far apart to be rendered");
  }
  if (check) check(fileHeader, readDepth);
  const std::size_t sample = bytesPerSample(readDepth);
  const std::size_t fileRowBytes =
      static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.nchannels) * sample;
  const ChannelMap map = mapChannels(header);
  // RGB and RGBA files are read straight into place, rows turned over and RGB spaced out to
  // RGBA: the file's own rows need not be held and copied.
  const bool inPlace = expand && (header.nchannels == 3 || header.nchannels == 4);
  std::unique_ptr<unsigned char[]> fileRows;
  try {
    if (!inPlace) {
      fileRows.reset(new unsigned char[fileRowBytes * static_cast<std::size_t>(header.height)]);
    }
    if (expand) {
      source.image = Image(header.width, header.height, 4, readDepth, Image::Fill::kUncleared);
    }
  } catch (const std::bad_alloc&) {
    throw failure("cannot read " + quoted(path) + ": " + std::to_string(header.width) + "x" +
                  std::to_string(header.height) + " is too large for the memory");
  }
  // Cleared for a reader that leaves some unwritten, on the threads: the first touch of each
  // page of a large picture costs as much as the clearing. The picture the file's rows are
  // read into in place is cleared so too; one they are expanded into is written whole.
  Image& image = source.image;
  unsigned char* const cleared = inPlace ? image.pixels.data() : fileRows.get();
  const std::size_t clearedRowBytes = inPlace ? image.rowBytes() : fileRowBytes;
  forEachRowBand(header.height, threads, [&](int first, int end) {
    std::memset(cleared + clearedRowBytes * first, 0,
                clearedRowBytes * static_cast<std::size_t>(end - first));
  });
  const bool read =
      inPlace ? in->read_image(0, 0, 0, header.nchannels, sampleType(readDepth),
                               image.row(image.height - 1),
                               static_cast<OIIO::stride_t>(image.pixelBytes()),
                               -static_cast<OIIO::stride_t>(image.rowBytes()))
              : in->read_image(0, 0, 0, header.nchannels, sampleType(readDepth), fileRows.get());
  // A reader may fill what a cut-short file lacks and still answer true (JPEG does), leaving
  // the damage only in its error text: that is a failed read too.
  if (!read || in->has_error()) {
    throw failure("cannot read " + quoted(path) + ": " + oneLine(in->geterror()));
  }
  in->close();

  if (!map.note.empty()) source.notes.push_back(path + ": " + map.note);
  if (inPlace && header.nchannels == 3) {
    forEachRowBand(image.height, threads, [&](int first, int end) {
      switch (readDepth) {
        case Depth::kByte:
          fillAlpha<unsigned char>(image, first, end);
          return;
        case Depth::kShort:
          fillAlpha<unsigned short>(image, first, end);
          return;
        case Depth::kFloat:
          fillAlpha<float>(image, first, end);
          return;
      }
    });
  }
  if (expand && !inPlace) {
    expandToRgba(fileRows.get(), header.nchannels, map, source.image, threads);
  }
  return source;
}

}  // namespace

SourceFile readImage(const std::string& path, std::optional<Depth> depth, const HeaderCheck& check,
                     int threads) {
  return readFile(path, depth, check, threads, true);
}

bool holdsWholeImage(const std::string& path, const HeaderCheck& check, int threads) {
  try {
    readFile(path, std::nullopt, check, threads, false);
    return true;
  } catch (const CliError&) {
    return false;
  }
}

Image convertDepth(const Image& image, Depth depth) {
  if (image.depth == depth) return image;
  Image converted(image.width, image.height, image.channels, depth);
  const long long samples = static_cast<long long>(image.width) * image.height * image.channels;
  OIIO::convert_pixel_values(sampleType(image.depth), image.pixels.data(), sampleType(depth),
                             converted.pixels.data(), static_cast<int>(samples));
  return converted;
}

Image resized(const Image& image, int width, int height) {
  if (width == image.width && height == image.height) return image;
  const OIIO::ImageSpec fromHeader(image.width, image.height, image.channels,
                                   sampleType(image.depth));
  const OIIO::ImageBuf from(fromHeader, const_cast<unsigned char*>(image.pixels.data()));
  Image to(width, height, image.channels, image.depth);
  const OIIO::ImageSpec toHeader(width, height, image.channels, sampleType(image.depth));
  OIIO::ImageBuf result(toHeader, to.pixels.data());
  if (!OIIO::ImageBufAlgo::resize(result, from)) {
    throw failure("cannot scale the source: " + oneLine(result.geterror()));
  }
  return to;
}

ImageWriter::ImageWriter(std::string targetPath, Compression compression)
    : _targetPath(std::move(targetPath)), _compression(compression) {
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(_targetPath);
  if (!out) {
    OIIO::geterror();  // clear it: the message below says it better
    throw failure("cannot write " + quoted(_targetPath) +
                  ": no image format is known for its extension");
  }
  _formatName = out->format_name();
  _hasAlpha = out->supports("alpha");
  // OpenImageIO 2.4's TIFF writer, given a proxy, points the file at its Exif directory instead
  // of the image's (the file does not read); libtiff writes by name and checks its own writes.
  _takesDescriptor = out->supports("ioproxy") != 0 && _formatName != "tiff";
}

std::vector<std::string> ImageWriter::takeNotes() {
  const std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::string> notes;
  notes.swap(_notes);
  return notes;
}

OIIO::ImageSpec outputHeader(int width, int height, int channels, OIIO::TypeDesc type) {
  OIIO::ImageSpec header(width, height, channels, type);
  if (channels == 1) {
    header.channelnames = {"A"};
    header.alpha_channel = -1;
  } else if (channels == 4) {
    header.alpha_channel = 3;
  }
  // The samples are straight colour: store them as they are.
  header.attribute("oiio:UnassociatedAlpha", 1);
  header.attribute("Software", "recurva");
  return header;
}

namespace {

// Whether the disk holding `path` has no block left to this user.
bool diskHasNoRoom(const std::string& path) {
  struct statvfs disk;
  return statvfs(path.c_str(), &disk) == 0 && (geteuid() == 0 ? disk.f_bfree : disk.f_bavail) == 0;
}

// Whether a write of this run found the disk full (see noRoomLeft).
std::atomic<bool> ranOutOfRoom{false};

// A writer that opens its file itself keeps the cause of a failed write to itself; a disk with
// no block left to this user is that cause. Once seen it is remembered for the run: a writer
// beside it that failed on the same full disk may look only after the other's temporary file
// was removed and gave some room back.
bool noRoomLeft(const std::string& path) {
  if (diskHasNoRoom(path)) ranOutOfRoom.store(true);
  return ranOutOfRoom.load();
}

// Whether the file has grown to the process's limit on the size of files it writes (ulimit -f):
// writes past it fail with EFBIG.
bool atFileSizeLimit(const std::string& path) {
  struct rlimit limit;
  struct stat file;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         stat(path.c_str(), &file) == 0 && static_cast<rlim_t>(file.st_size) >= limit.rlim_cur;
}

// The cause of a failed write that a writer opening its file itself keeps to itself, where the
// system shows it; empty where it does not.
std::string causeKeptByTheWriter(const std::string& path) {
  if (noRoomLeft(path)) return std::strerror(ENOSPC);
  if (atFileSizeLimit(path)) return std::strerror(EFBIG);
  return "";
}

// A writer that opens its file itself (TIFF) writes its header there: a full disk shows as a
// failed open, told as what it is.
CliError openFailure(const std::string& target, const std::string& openPath,
                     const std::string& said) {
  const std::string cause = causeKeptByTheWriter(openPath);
  return failure("cannot write " + quoted(target) + ": " +
                 (cause.empty() ? said : cause + " (" + said + ")"));
}

// An encoder's output into a file descriptor, each write checked to its end. The first failure
// is kept and nothing more is written, but the encoder is told every write went through: a
// codec's own way out of a failed write is not to be trusted (libjpeg's ends the process), so
// the writer asks error() once the encoder is done. Like OpenImageIO's own output proxies it is
// for writing only: reads give nothing (libtiff's directory writing counts on that).
class DescriptorOutput final : public OIIO::Filesystem::IOProxy {
 public:
  DescriptorOutput(int fd, const std::string& name) : IOProxy(name, Write), _fd(fd) {}
  const char* proxytype() const override { return "descriptor"; }

  size_t write(const void* bytes, size_t size) override {
    const size_t done = pwrite(bytes, size, m_pos);
    m_pos += static_cast<int64_t>(done);
    return done;
  }
  size_t pwrite(const void* bytes, size_t size, int64_t offset) override {
    const std::lock_guard<std::mutex> lock(_mutex);
    const auto* from = static_cast<const char*>(bytes);
    size_t left = _error == 0 && offset >= 0 ? size : 0;
    off_t at = static_cast<off_t>(offset);
    while (left > 0) {
      const ssize_t done = ::pwrite(_fd, from, left, at);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        _error = done < 0 ? errno : ENOSPC;  // no progress and no error: no room
        if (_error == ENOSPC) ranOutOfRoom.store(true);
        break;
      }
      from += done;
      left -= static_cast<size_t>(done);
      at += done;
    }
    _extent = std::max(_extent, static_cast<size_t>(std::max<int64_t>(offset, 0)) + size);
    return size;
  }
  size_t size() const override {
    const std::lock_guard<std::mutex> lock(_mutex);
    return _extent;
  }
  int error() const {
    const std::lock_guard<std::mutex> lock(_mutex);
    return _error;
  }

 private:
  int _fd;
  mutable std::mutex _mutex;
  int _error = 0;
  size_t _extent = 0;
};

std::vector<OIIO::TypeDesc> preferredTypes(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return {OIIO::TypeDesc::UINT8};
    case Depth::kShort:
      return {OIIO::TypeDesc::UINT16, OIIO::TypeDesc::FLOAT};
    case Depth::kFloat:
      break;
  }
  return {OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::UINT16};
}

}  // namespace

// Writers quietly store what they can hold instead of what they are asked for; asking with a
// one-pixel image shows what each would do, so the best of the preferred types is known.
OIIO::TypeDesc ImageWriter::chooseSampleType(const Image& image, const std::string& openPath) {
  const int channels = image.channels == 4 && !_hasAlpha ? 3 : image.channels;
  const auto key = std::make_pair(image.depth, channels);
  const std::lock_guard<std::mutex> lock(_mutex);
  const auto known = _chosenTypes.find(key);
  if (known != _chosenTypes.end()) return known->second;

  OIIO::TypeDesc chosen = OIIO::TypeDesc::UNKNOWN;
  OIIO::TypeDesc firstStored = OIIO::TypeDesc::UNKNOWN;
  const SilencedStderr silenced;
  for (OIIO::TypeDesc wanted : preferredTypes(image.depth)) {
    std::unique_ptr<OIIO::ImageOutput> probe = OIIO::ImageOutput::create(_formatName);
    const OIIO::ImageSpec header = outputHeader(1, 1, channels, wanted);
    // Into memory where the writer takes a proxy: the probe needs no room on the disk.
    std::vector<unsigned char> probeBytes;
    OIIO::Filesystem::IOVecOutput inMemory(probeBytes);
    OIIO::Filesystem::IOProxy* proxy = &inMemory;
    if (probe && _takesDescriptor) probe->set_ioproxy(proxy);
    if (!probe || !probe->open(openPath, header)) {
      throw openFailure(_targetPath, openPath,
                        oneLine(probe ? probe->geterror() : OIIO::geterror()));
    }
    const OIIO::TypeDesc stored = probe->spec().format;
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    probe->write_image(OIIO::TypeDesc::FLOAT, zero);
    probe->close();
    if (firstStored == OIIO::TypeDesc::UNKNOWN) firstStored = stored;
    if (stored == wanted) {
      chosen = wanted;
      break;
    }
  }
  if (chosen == OIIO::TypeDesc::UNKNOWN) chosen = firstStored;
  if (chosen != sampleType(image.depth)) {
    _notes.push_back(_targetPath + ": " + _formatName + " holds no " +
                     depthLabel(sampleType(image.depth)) + " samples, written as " +
                     depthLabel(chosen));
  }
  if (channels != image.channels) {
    _notes.push_back(_targetPath + ": " + _formatName + " holds no alpha, the alpha is dropped");
  }
  _chosenTypes[key] = chosen;
  return chosen;
}

// Rows per strip: a strip is the unit of work between two looks at the CPU budget, short
// enough that a render waiting for the CPUs is not held up (a few milliseconds at 1080p).
constexpr int kStripRows = 32;

void ImageWriter::write(const Image& image, const std::string& path, CpuSlots* slots) {
  PendingFile pending(path);
  write(image, pending, slots);
  pending.commit();
}

// libjpeg ends the process on a picture larger than it holds; such a write is refused first.
constexpr int kLargestJpegSide = 65500;

void ImageWriter::checkSize(const Image& image, const std::string& target) const {
  if (_formatName == "jpeg" &&
      (image.width > kLargestJpegSide || image.height > kLargestJpegSide)) {
    throw failure("cannot write " + quoted(target) + ": JPEG holds at most " +
                  std::to_string(kLargestJpegSide) + " pixels a side, the picture is " +
                  std::to_string(image.width) + "x" + std::to_string(image.height));
  }
}

bool ImageWriter::writePngInBands(const Image& image, const OIIO::ImageSpec& header,
                                  OIIO::Filesystem::IOProxy& file, CpuSlots* slots, int threads) {
  // OpenImageIO writes the file's chunks: the same header one row high, into memory.
  std::vector<unsigned char> oneRowFile;
  {
    const OneSlot slot(slots);
    OIIO::ImageSpec oneRow = header;
    oneRow.height = 1;
    oneRow.full_height = 1;
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(_formatName);
    OIIO::Filesystem::IOVecOutput inMemory(oneRowFile);
    OIIO::Filesystem::IOProxy* proxy = &inMemory;
    if (!out || !out->set_ioproxy(proxy) || !out->open("band.png", oneRow) ||
        !out->write_scanline(oneRow.y, 0, sampleType(image.depth), image.row(image.height - 1)) ||
        !out->close()) {
      return false;
    }
  }
  PngBandSettings settings;
  settings.level = header.get_int_attribute("png:compressionLevel", 6);
  const int filter = header.get_int_attribute("png:filter", -1);
  if (filter == kPngFilterPaeth) {
    settings.filter = PngRowFilter::kPaeth;
  } else if (filter == kPngFilterAdaptive) {
    settings.filter = PngRowFilter::kAdaptive;
  } else {
    return false;
  }
  settings.threads = threads;
  settings.slots = slots;
  // The file takes no more after a failed write: the caller asks it why.
  int64_t at = 0;
  return encodePngInBands(image, oneRowFile, settings,
                          [&](const unsigned char* bytes, std::size_t size) {
                            file.pwrite(bytes, size, at);
                            at += static_cast<int64_t>(size);
                          });
}

// The file of one picture, from its header to its last check.
struct ImageRows::State {
  State(ImageWriter& writer, const Image& format, PendingFile& pending, CpuSlots* slots,
        int threads)
      : silenced(),
        writer(writer),
        target(pending.target()),
        openPath(pending.temporaryPath()),
        slots(slots),
        threads(threads),
        depth(format.depth),
        height(format.height),
        file(pending.descriptor(), openPath) {
    writer.checkSize(format, target);
    const OIIO::TypeDesc stored = writer.chooseSampleType(format, openPath);
    const int channels = format.channels == 4 && !writer._hasAlpha ? 3 : format.channels;
    out = OIIO::ImageOutput::create(writer._formatName);
    header = outputHeader(format.width, format.height, channels, stored);
    applyTags(format.tags, &header);
    applyCompression(header, writer._formatName, writer._compression);
    pngBands = writer._formatName == "png" && stored == sampleType(format.depth) &&
               format.depth != Depth::kFloat;
    // OpenImageIO's TIFF and OpenEXR writers compress in parallel the rows of one call: TIFF's on
    // OpenImageIO's pool, OpenEXR's on its own (exr_threads).
    int poolThreads = 1;
    OIIO::getattribute(writer._formatName == "openexr" ? "exr_threads" : "threads", poolThreads);
    writerThreads = std::min(threads, std::max(1, poolThreads));
    rowsAtOnce =
        writerThreads > 1 && (writer._formatName == "tiff" || writer._formatName == "openexr");
  }

  CliError diskFailure() const {
    return failure("cannot write " + quoted(target) + ": " + std::strerror(file.error()));
  }

  void open() {
    bool opened = false;
    {
      const OneSlot slot(slots);
      interruptionPoint();  // an interrupt may have removed the file: do not make it again
      OIIO::Filesystem::IOProxy* proxy = &file;
      if (out && writer._takesDescriptor) out->set_ioproxy(proxy);
      opened = out && out->open(openPath, header);
    }
    if (!opened) {
      if (file.error() != 0) throw diskFailure();
      throw openFailure(target, openPath, oneLine(out ? out->geterror() : OIIO::geterror()));
    }
    isOpen = true;
  }

  void write(const Image& image) {
    if (!written) return;  // the failure is told by finish()
    const int first = nextRow;
    nextRow += image.height;
    // Start at the top row and step downward: files are stored top row first.
    const auto rowBytes = static_cast<OIIO::stride_t>(image.rowBytes());
    const auto pixelBytes = static_cast<OIIO::stride_t>(image.pixelBytes());
    if (rowsAtOnce) {
      const SomeSlots slot(slots, static_cast<unsigned>(writerThreads));
      interruptionPoint();
      // In the file's order, rows copied on the writer's threads: handed over bottom row first,
      // they would be put in order on one thread inside the writer.
      const std::size_t bytes = image.rowBytes();
      std::unique_ptr<unsigned char[]> topDown(new unsigned char[bytes * image.height]);
      forEachRowBand(image.height, writerThreads, [&](int top, int end) {
        for (int y = top; y < end; ++y) {
          std::memcpy(topDown.get() + bytes * y, image.row(image.height - 1 - y), bytes);
        }
      });
      written = out->write_scanlines(header.y + first, header.y + first + image.height, 0,
                                     sampleType(image.depth), topDown.get());
      return;
    }
    for (int top = 0; written && top < image.height; top += kStripRows) {
      const int end = std::min(image.height, top + kStripRows);
      const OneSlot slot(slots);
      interruptionPoint();
      // Scanline numbers are the file's own: they start at its data window's first row.
      written = out->write_scanlines(header.y + first + top, header.y + first + end, 0,
                                     sampleType(image.depth), image.row(image.height - 1 - top),
                                     pixelBytes, -rowBytes);
    }
  }

  void finish() {
    // Only the results count: some writers leave harmless complaints behind (libtiff about Exif).
    bool closed = false;
    {
      const OneSlot slot(slots);
      interruptionPoint();
      closed = out->close();
    }
    isOpen = false;
    // The disk's word first: an encoder fed by a failing disk may complain of something else.
    if (file.error() != 0) throw diskFailure();
    if (!written || !closed || nextRow != height) {
      const std::string cause = causeKeptByTheWriter(openPath);
      const std::string said =
          nextRow != height ? "the picture was not given whole" : oneLine(out->geterror());
      throw failure("cannot write " + quoted(target) + ": " +
                    (cause.empty() ? said : cause + " (" + said + ")"));
    }
    // A writer that opens the file itself may not say when its writes fall short: libtiff
    // drops a failed last strip or directory without a word. A TIFF shows it in its layout;
    // another such file is read back, on the writer's threads where it had several.
    const auto isWhole = [&] {
      if (writer._formatName == "tiff") {
        return tiffLaidOutWhole(openPath, header.width, header.height, header.nchannels);
      }
      const SomeSlots slot(writerThreads > 1 ? slots : nullptr,
                           static_cast<unsigned>(writerThreads));
      return holdsWholeImage(openPath, nullptr, writerThreads);
    };
    if (!writer._takesDescriptor && !isWhole()) {
      const std::string cause = causeKeptByTheWriter(openPath);
      throw failure("cannot write " + quoted(target) + ": " +
                    (cause.empty() ? "the file written does not read back whole" : cause));
    }
    // Some drop a failed last write without a word and leave a file that still reads (RLA's,
    // ICO's): one that ends at the limit on file sizes, or on a disk left with no room,
    // is taken as cut short, since it cannot be told from one that is. The disk is looked at
    // now, not through the run's memory of a full disk, so that a preview's later saves are not
    // refused; the writer keeps what it found for the files it writes beside this one.
    if (!writer._takesDescriptor) {
      if (diskHasNoRoom(openPath)) writer._foundNoRoom.store(true);
      const std::string cut = writer._foundNoRoom.load()  ? std::strerror(ENOSPC)
                              : atFileSizeLimit(openPath) ? std::strerror(EFBIG)
                                                          : "";
      if (!cut.empty()) throw failure("cannot write " + quoted(target) + ": " + cut);
    }
  }

  ~State() {
    if (isOpen) out->close();
  }

  const SilencedStderr silenced;  // from the encoder's creation to its end
  ImageWriter& writer;
  const std::string& target;  // the pending file's, which outlives the state
  const std::string& openPath;
  CpuSlots* slots;
  int threads;
  Depth depth;
  int height;
  std::unique_ptr<OIIO::ImageOutput> out;
  OIIO::ImageSpec header;
  DescriptorOutput file;
  bool pngBands = false;
  int writerThreads = 1;
  bool rowsAtOnce = false;
  bool isOpen = false;
  bool written = true;
  int nextRow = 0;
};

ImageRows::ImageRows(std::unique_ptr<State> state) : _state(std::move(state)) {}
ImageRows::ImageRows(ImageRows&&) noexcept = default;
ImageRows::~ImageRows() = default;

void ImageRows::write(const Image& strip) { _state->write(strip); }

void ImageRows::finish() { _state->finish(); }

ImageRows ImageWriter::begin(const Image& format, PendingFile& pending, CpuSlots* slots,
                             int threads) {
  auto state = std::make_unique<ImageRows::State>(*this, format, pending, slots, threads);
  state->open();
  return ImageRows(std::move(state));
}

void ImageWriter::write(const Image& image, PendingFile& pending, CpuSlots* slots, int threads) {
  ImageRows::State state(*this, image, pending, slots, threads);
  // PNG in bands on any number of threads, so that the file does not depend on it.
  if (state.pngBands && writePngInBands(image, state.header, state.file, slots, threads)) {
    if (state.file.error() != 0) throw state.diskFailure();
    return;
  }
  state.open();
  state.write(image);
  state.finish();
}

}  // namespace recurva::cli
