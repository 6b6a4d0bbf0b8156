#ifndef RECURVA_CLI_IMAGE_IO_H
#define RECURVA_CLI_IMAGE_IO_H

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/typedesc.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/cpu_slots.h"
#include "base/memory_budget.h"
#include "image.h"
#include "write_settings.h"

// Image files through OpenImageIO. Samples travel as the file stores them: alpha is neither
// multiplied in nor divided out (straight colour, as the effect works), integer depths keep
// their values, and rows are turned over between the file's top-down order and OpenFX's
// bottom-up one. Failures throw CliError with a message that names the file.
namespace recurva::cli {

// The OpenImageIO type of samples of `depth`.
OIIO::TypeDesc sampleType(Depth depth);

struct SourceFile {
  Image image;                     // four channels (RGBA) of the data window, in the depth asked
  Depth fileDepth = Depth::kByte;  // 8-bit files give kByte, 16-bit kShort, anything else kFloat
  double pixelAspectRatio = 1.0;   // the file's "PixelAspectRatio", 1 when it has none
  bool hasAlpha = true;            // whether the file has an alpha channel of its own
  bool alphaAssociated = false;    // its colour is stored multiplied by its alpha (stored_alpha.h)
  // The file's colour space as OpenImageIO names it ("sRGB", "Linear"); for files that name
  // none, what their samples presume: linear for floating point, sRGB for integers.
  std::string colourSpace;
  FileWindows windows;             // where image lies in the file's frame
  std::vector<std::string> notes;  // changes to the picture, one line each, for stderr
};

// What a file's header says of its pixels, known before any of them is read.
struct ImageHeader {
  std::string path;
  FileWindows windows;
  int channels = 0;
  std::size_t filePixelBytes = 0;  // one pixel as the file stores it, all channels
};

// "data window 64x64 at (-20000, -20000), display window 64x64 at (0, 0)", for messages.
std::string windowsText(const FileWindows& windows);

// The most readImage holds at once for a file of `header` read in `depth`: the decoder's copy of
// the whole picture (PNG and GIF decode all of it first), the rows as read, and the RGBA result.
std::uint64_t readingBytes(const ImageHeader& header, Depth depth);

// Throws the refusal of `header` read in `depth` when `needed` bytes are more than `budget`: one
// line naming the file, its windows and the bytes, that `verb` ("render", "join") was asked.
void refuseOverBudget(const std::string& verb, const ImageHeader& header, Depth depth,
                      std::uint64_t needed, const MemoryBudget& budget);

// Given the header and the depth the file is to be read in, before anything is allocated for
// its pixels; throws CliError to refuse the file.
using HeaderCheck = std::function<void(const ImageHeader& header, Depth depth)>;

// Reads the first image of `path` as RGBA in `depth`, or in its own depth when none is given.
// Three channels get an opaque alpha, one channel is grey (or alpha alone when it is named so),
// two are grey and alpha; channels after the alpha are dropped. Only what the output cannot
// give back is noted: three channels are not (an opaque render is written as RGB again).
// Windows whose layout does not fit an int (see renderExtentOf) are refused; `check`, when
// given, sees the header first. The samples are made RGBA on up to `threads` threads.
SourceFile readImage(const std::string& path, std::optional<Depth> depth,
                     const HeaderCheck& check = nullptr, int threads = 1);

// Whether `path` reads as a whole image (the same read as readImage): false for a missing,
// cut-short or damaged file, and for one `check` refuses.
bool holdsWholeImage(const std::string& path, const HeaderCheck& check = nullptr, int threads = 1);

// Throws CliError naming `path` when there is no file to read there (missing, or a folder).
void checkReadableFile(const std::string& path);

// The same picture in another depth, converted as OpenImageIO converts samples when it reads a
// file into another type, so a drawn picture and a read one agree.
Image convertDepth(const Image& image, Depth depth);

// The picture resampled to width x height with OpenImageIO's resize (its default filter), for
// renders at a reduced render scale: the host hands the effect its source at that scale.
Image resized(const Image& image, int width, int height);

// The sample type of `depth` in memory: UINT8, UINT16 or FLOAT.
OIIO::TypeDesc sampleType(Depth depth);

// The header of a file of straight-colour samples: RGBA with its alpha named, one channel as
// alpha alone, samples stored as they are (never multiplied by alpha).
OIIO::ImageSpec outputHeader(int width, int height, int channels, OIIO::TypeDesc type);

// Writes images in the format that the target's extension names. Float renders are stored as
// 32-bit float where the format holds it (else 16-bit, else what the format has), 16-bit as
// 16-bit (else float, else 8-bit), 8-bit as 8-bit; RGBA loses its alpha only in formats without
// one. Each such loss is told once in notes(). Several threads may write at once.
class PendingFile;
class ImageWriter;

// A file being written by ImageWriter::begin, given its rows top first in strips of any height;
// finish() completes it and checks it as ImageWriter::write does. Destroyed unfinished, it
// closes the encoder and leaves the pending file to its owner to remove. Not for PNG: its fast
// bands want the whole picture.
class ImageRows {
 public:
  ImageRows(ImageRows&&) noexcept;
  ~ImageRows();

  // The next strip.height rows of the file: as wide as the picture, of its channels and depth.
  void write(const Image& strip);
  // After the last row. Throws CliError as ImageWriter::write does.
  void finish();

  struct State;

 private:
  friend class ImageWriter;
  explicit ImageRows(std::unique_ptr<State> state);
  std::unique_ptr<State> _state;
};

class ImageWriter {
 public:
  // Throws when OpenImageIO has no writer for the target's extension.
  explicit ImageWriter(std::string targetPath, Compression compression = Compression::kFast);

  // Writes `image` into the temporary file of `pending` in the target's format, every byte's
  // write checked (the encoder writes through the file's descriptor; a format whose writer opens
  // files itself is read back whole). Throws CliError naming the target and the cause: the disk
  // full, an I/O error, or the encoder's own. Committing is the caller's. With `slots`, one CPU
  // slot is held for each strip of rows encoded. PNG's fast setting at 8 and 16 bits is
  // compressed in bands (png_bands.h), the same file on any number of threads. With `threads`
  // above one the picture is encoded on that many, as a still is: PNG's bands in parallel, TIFF
  // and OpenEXR by OpenImageIO's own threads given every row at once, holding that many slots;
  // other formats as on one.
  void write(const Image& image, PendingFile& pending, CpuSlots* slots = nullptr, int threads = 1);
  // The same into `path`, through a pending file of its own committed when complete.
  void write(const Image& image, const std::string& path, CpuSlots* slots = nullptr);
  // Opens the file of a picture of `format`'s size, channels, depth and tags (its pixels are not
  // read) in `pending`, to be written strip by strip as write() writes it whole.
  ImageRows begin(const Image& format, PendingFile& pending, CpuSlots* slots = nullptr,
                  int threads = 1);

  const std::string& formatName() const { return _formatName; }
  // Conversions the format forced, not yet collected; collecting clears them.
  std::vector<std::string> takeNotes();

 private:
  friend struct ImageRows::State;
  OIIO::TypeDesc chooseSampleType(const Image& image, const std::string& openPath);
  void checkSize(const Image& image, const std::string& target) const;
  // Writes `image` as PNG compressed in bands on `threads` threads into `file`; false (nothing
  // written) when OpenImageIO's file of `header` is of a layout the bands do not make.
  bool writePngInBands(const Image& image, const OIIO::ImageSpec& header,
                       OIIO::Filesystem::IOProxy& file, CpuSlots* slots, int threads);

  std::string _targetPath;
  std::string _formatName;
  Compression _compression;
  bool _hasAlpha = true;
  bool _takesDescriptor = true;  // whether the format's writer writes through an I/O proxy
  // A file of this writer was found on a disk with no room left after its writer said it was
  // whole: files written beside it at the same time may have been cut short too.
  std::atomic<bool> _foundNoRoom{false};
  std::mutex _mutex;  // guards the chosen types and the notes
  std::map<std::pair<Depth, int>, OIIO::TypeDesc> _chosenTypes;  // probed once per kind
  std::vector<std::string> _notes;
};

}  // namespace recurva::cli

#endif
