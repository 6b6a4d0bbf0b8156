#include "png_bands.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/safe_write.h"

namespace recurva::cli {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char kPaeth = 4;
constexpr std::size_t kWindowBytes = std::size_t(32) << 10;  // deflate's window
constexpr std::size_t kLargestIdat = std::size_t(1) << 20;

std::uint32_t readBigEndian(const unsigned char* bytes) {
  return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
         (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

void appendBigEndian(std::vector<unsigned char>& to, std::uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
      static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  to.insert(to.end(), bytes, bytes + 4);
}

void appendChunk(std::vector<unsigned char>& to, const char* type, const unsigned char* data,
                 std::size_t size) {
  appendBigEndian(to, static_cast<std::uint32_t>(size));
  const std::size_t typeAt = to.size();
  to.insert(to.end(), type, type + 4);
  to.insert(to.end(), data, data + size);
  const uLong crc = crc32(0L, to.data() + typeAt, static_cast<uInt>(size + 4));
  appendBigEndian(to, static_cast<std::uint32_t>(crc));
}

struct Chunk {
  std::string type;
  const unsigned char* data;
  std::size_t size;
};

// The chunks of a PNG file, nothing when it is not one.
std::optional<std::vector<Chunk>> chunksOf(const std::vector<unsigned char>& file) {
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, 8) != 0) {
    return std::nullopt;
  }
  std::vector<Chunk> chunks;
  std::size_t at = sizeof kSignature;
  while (at + 12 <= file.size()) {
    const std::size_t size = readBigEndian(file.data() + at);
    if (size > file.size() - at - 12) return std::nullopt;
    chunks.push_back({std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4),
                      file.data() + at + 8, size});
    at += 12 + size;
  }
  if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().size != 13) {
    return std::nullopt;
  }
  return chunks;
}

// PNG's colour type for a count of channels: grey, grey and alpha, RGB, RGBA.
int colourTypeOf(int channels) {
  static constexpr int kTypes[5] = {-1, 0, 4, 2, 6};
  return channels >= 1 && channels <= 4 ? kTypes[channels] : -1;
}

// Runs work(0) .. work(count - 1) on up to `threads` threads, one slot held for each; throws the
// first failure once all have stopped.
template <typename Work>
void runInParallel(int count, int threads, CpuSlots* slots, const Work& work) {
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto run = [&] {
    for (int i = next++; i < count && !failed; i = next++) {
      try {
        const OneSlot slot(slots);
        interruptionPoint();
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  const int helperCount = std::max(0, std::min(threads, count) - 1);
  helpers.reserve(static_cast<std::size_t>(helperCount));
  for (int i = 0; i < helperCount; ++i) helpers.emplace_back(run);
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// PNG's Paeth predictor of a byte from its left, upper and upper-left neighbours.
unsigned char paethPredictor(int left, int up, int upLeft) {
  const int p = left + up - upLeft;
  const int toLeft = std::abs(p - left);
  const int toUp = std::abs(p - up);
  const int toUpLeft = std::abs(p - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<unsigned char>(left);
  if (toUp <= toUpLeft) return static_cast<unsigned char>(up);
  return static_cast<unsigned char>(upLeft);
}

// File row `y` (top-down) of `image` in PNG's byte order: 16-bit samples big-endian.
void fileRow(const Image& image, int y, unsigned char* to) {
  const unsigned char* from = image.row(image.height - 1 - y);
  const std::size_t bytes = image.rowBytes();
  if (bytesPerSample(image.depth) == 1) {
    std::memcpy(to, from, bytes);
    return;
  }
  for (std::size_t i = 0; i < bytes; i += 2) {
    std::uint16_t sample;
    std::memcpy(&sample, from + i, 2);
    to[i] = static_cast<unsigned char>(sample >> 8);
    to[i + 1] = static_cast<unsigned char>(sample & 0xff);
  }
}

// The row filtered by PNG's filter `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) into `to`,
// the filter byte first.
void filterRow(int type, const unsigned char* row, const unsigned char* up, std::size_t bytes,
               std::size_t pixel, unsigned char* to) {
  *to++ = static_cast<unsigned char>(type);
  for (std::size_t i = 0; i < bytes; ++i) {
    const int left = i >= pixel ? row[i - pixel] : 0;
    const int upLeft = i >= pixel ? up[i - pixel] : 0;
    int predicted = 0;
    switch (type) {
      case 1:
        predicted = left;
        break;
      case 2:
        predicted = up[i];
        break;
      case 3:
        predicted = (left + up[i]) / 2;
        break;
      case 4:
        predicted = paethPredictor(left, up[i], upLeft);
        break;
      default:
        break;
    }
    to[i] = static_cast<unsigned char>(row[i] - predicted);
  }
}

// libpng's measure of a filtered row for its adaptive choice: the sum of the bytes' sizes as
// signed numbers. The smallest wins, the earlier filter on a tie.
std::uint64_t filteredSize(const unsigned char* filtered, std::size_t bytes) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    sum += filtered[i] < 128 ? filtered[i] : 256 - filtered[i];
  return sum;
}

// Rows [first, end) filtered into `to`, each a filter byte and the row: Paeth, or each row's
// filter chosen as libpng's adaptive setting chooses it.
void filterRows(const Image& image, int first, int end, PngRowFilter filter, unsigned char* to) {
  const std::size_t bytes = image.rowBytes();
  const std::size_t pixel = image.pixelBytes();
  std::vector<unsigned char> up(bytes, 0);
  std::vector<unsigned char> row(bytes);
  std::vector<unsigned char> candidate(filter == PngRowFilter::kAdaptive ? bytes + 1 : 0);
  if (first > 0) fileRow(image, first - 1, up.data());
  for (int y = first; y < end; ++y) {
    fileRow(image, y, row.data());
    if (filter == PngRowFilter::kPaeth) {
      filterRow(kPaeth, row.data(), up.data(), bytes, pixel, to);
    } else {
      std::uint64_t smallest = UINT64_MAX;
      for (int type = 0; type <= kPaeth; ++type) {
        filterRow(type, row.data(), up.data(), bytes, pixel, candidate.data());
        const std::uint64_t size = filteredSize(candidate.data() + 1, bytes);
        if (size < smallest) {
          smallest = size;
          std::memcpy(to, candidate.data(), bytes + 1);
        }
      }
    }
    to += bytes + 1;
    row.swap(up);
  }
}

struct Band {
  int firstRow = 0;
  int endRow = 0;
  std::vector<unsigned char> deflated;
  uLong adler = 1;
};

// Deflates `size` bytes of filtered rows at `data` after `dictionary` (the data before them, at
// most deflate's window): the first band with zlib's header, the others raw; the last finishes
// the stream (its checksum is the caller's), the others end flushed to a byte boundary, so that
// the next one's blocks follow on.
void deflateBand(const unsigned char* data, std::size_t size, const unsigned char* dictionary,
                 std::size_t dictionarySize, bool first, bool last, int level, Band& band) {
  z_stream stream{};
  // The whole window, as libpng asks; the default strategy makes photographs smaller than
  // the filtered one (by a per cent at 4K) and drawn pictures no larger.
  if (deflateInit2(&stream, level, Z_DEFLATED, first ? 15 : -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  struct Ender {
    z_stream* stream;
    ~Ender() { deflateEnd(stream); }
  } ender{&stream};
  if (!first && dictionarySize > 0) {
    deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionarySize));
  }
  band.adler = adler32_z(1L, data, size);
  band.deflated.resize(deflateBound(&stream, static_cast<uLong>(size)) + 64);
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = static_cast<uInt>(size);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    stream.next_out = band.deflated.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(band.deflated.size() - stream.total_out);
    const int status = deflate(&stream, flush);
    if (status == Z_STREAM_END || (!last && status == Z_OK && stream.avail_out > 0)) break;
    if (status != Z_OK && status != Z_BUF_ERROR) throw std::bad_alloc();
    band.deflated.resize(band.deflated.size() * 2);
  }
  band.deflated.resize(stream.total_out);
}

// Hands `chunk` (type and data) to `sink` with its length and CRC.
void emitChunk(const PngSink& sink, const char* type, const unsigned char* data, std::size_t size) {
  std::vector<unsigned char> bytes;
  bytes.reserve(size + 12);
  appendChunk(bytes, type, data, size);
  sink(bytes.data(), bytes.size());
}

// Hands the band's deflated data to `sink` as IDAT chunks; the last band's end with the
// stream's checksum.
void emitBand(const PngSink& sink, Band& band, bool last, bool alone, uLong adler) {
  interruptionPoint();
  // A stream of one band was finished by zlib, checksum and all.
  if (last && !alone) appendBigEndian(band.deflated, static_cast<std::uint32_t>(adler));
  for (std::size_t at = 0; at < band.deflated.size(); at += kLargestIdat) {
    emitChunk(sink, "IDAT", band.deflated.data() + at,
              std::min(kLargestIdat, band.deflated.size() - at));
  }
  std::vector<unsigned char>().swap(band.deflated);
}

}  // namespace

int pngBandCount(int height, std::size_t filteredRowBytes, int wanted) {
  const std::size_t total = filteredRowBytes * static_cast<std::size_t>(std::max(0, height));
  const std::size_t bySize = std::max<std::size_t>(1, total / kSmallestBandBytes);
  const std::size_t count = std::min({bySize, static_cast<std::size_t>(std::max(1, wanted)),
                                      static_cast<std::size_t>(std::max(1, height))});
  return static_cast<int>(count);
}

bool encodePngInBands(const Image& image, const std::vector<unsigned char>& oneRowFile,
                      const PngBandSettings& settings, const PngSink& sink) {
  const std::optional<std::vector<Chunk>> chunks = chunksOf(oneRowFile);
  if (!chunks) return false;
  const unsigned char* ihdr = chunks->front().data;
  const int bitDepth = ihdr[8];
  bool hasPixels = false;
  for (const Chunk& chunk : *chunks) hasPixels = hasPixels || chunk.type == "IDAT";
  if (readBigEndian(ihdr) != static_cast<std::uint32_t>(image.width) ||
      bitDepth != 8 * static_cast<int>(bytesPerSample(image.depth)) ||
      (bitDepth != 8 && bitDepth != 16) || ihdr[9] != colourTypeOf(image.channels) ||
      ihdr[12] != 0 || image.height <= 0 || !hasPixels) {
    return false;
  }

  const std::size_t filteredRowBytes = 1 + image.rowBytes();
  // The bands depend on the picture alone, so that the file is the same on any number of
  // threads; many of them, so that threads which finish early (flat parts of the picture
  // deflate fast) take the rest.
  const int bandCount = pngBandCount(image.height, filteredRowBytes, kMostBands);
  std::vector<Band> bands(static_cast<std::size_t>(bandCount));
  for (int i = 0; i < bandCount; ++i) {
    bands[static_cast<std::size_t>(i)].firstRow =
        static_cast<int>(static_cast<long long>(image.height) * i / bandCount);
    bands[static_cast<std::size_t>(i)].endRow =
        static_cast<int>(static_cast<long long>(image.height) * (i + 1) / bandCount);
  }
  const auto bandBytes = [&](const Band& band) {
    return filteredRowBytes * static_cast<std::size_t>(band.endRow - band.firstRow);
  };

  sink(kSignature, sizeof kSignature);
  std::size_t chunk = 0;
  for (; chunks->at(chunk).type != "IDAT"; ++chunk) {
    const Chunk& before = chunks->at(chunk);
    if (before.type == "IHDR") {
      unsigned char header[13];
      std::memcpy(header, before.data, sizeof header);
      const auto height = static_cast<std::uint32_t>(image.height);
      for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
      emitChunk(sink, "IHDR", header, sizeof header);
    } else {
      emitChunk(sink, before.type.c_str(), before.data, before.size);
    }
  }

  uLong adler = 1;
  const auto combine = [&](std::size_t i) {
    const Band& band = bands[i];
    adler = i == 0 ? band.adler
                   : adler32_combine(adler, band.adler, static_cast<z_off_t>(bandBytes(band)));
  };
  if (settings.threads > 1) {
    // All rows filtered first: each band's dictionary is the filtered data before it.
    std::vector<unsigned char> filtered(filteredRowBytes * static_cast<std::size_t>(image.height));
    const auto at = [&](const Band& band) {
      return filteredRowBytes * static_cast<std::size_t>(band.firstRow);
    };
    runInParallel(bandCount, settings.threads, settings.slots, [&](int i) {
      const Band& band = bands[static_cast<std::size_t>(i)];
      filterRows(image, band.firstRow, band.endRow, settings.filter, filtered.data() + at(band));
    });
    runInParallel(bandCount, settings.threads, settings.slots, [&](int i) {
      Band& band = bands[static_cast<std::size_t>(i)];
      const std::size_t dictionary = std::min(kWindowBytes, at(band));
      deflateBand(filtered.data() + at(band), bandBytes(band),
                  filtered.data() + at(band) - dictionary, dictionary, i == 0, i == bandCount - 1,
                  settings.level, band);
    });
    for (std::size_t i = 0; i < bands.size(); ++i) combine(i);
    for (std::size_t i = 0; i < bands.size(); ++i) {
      emitBand(sink, bands[i], i + 1 == bands.size(), bands.size() == 1, adler);
    }
  } else {
    // One band at a time, written as it is done: a frame of a sequence holds one band's rows
    // and the window before them, not the whole picture twice over.
    std::vector<unsigned char> history;  // the last window of filtered data
    std::vector<unsigned char> filtered;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      Band& band = bands[i];
      const OneSlot slot(settings.slots);
      interruptionPoint();
      filtered.resize(bandBytes(band));
      filterRows(image, band.firstRow, band.endRow, settings.filter, filtered.data());
      deflateBand(filtered.data(), filtered.size(), history.data(), history.size(), i == 0,
                  i + 1 == bands.size(), settings.level, band);
      combine(i);
      emitBand(sink, band, i + 1 == bands.size(), bands.size() == 1, adler);
      history.insert(history.end(), filtered.begin(), filtered.end());
      if (history.size() > kWindowBytes) {
        history.erase(history.begin(),
                      history.begin() + static_cast<std::ptrdiff_t>(history.size() - kWindowBytes));
      }
    }
  }

  for (++chunk; chunk < chunks->size(); ++chunk) {
    const Chunk& after = chunks->at(chunk);
    if (after.type != "IDAT") emitChunk(sink, after.type.c_str(), after.data, after.size);
  }
  return true;
}

}  // namespace recurva::cli
