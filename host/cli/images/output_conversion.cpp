/*
 * Decides once, from the source and the target format, how rendered frames become file pictures,
 * then applies that plan to each frame. planOutputConversion fills an OutputConversion; both
 * convertForOutput overloads take it with pixels, cut out the written rectangle, convert colour,
 * multiply in alpha, drop opaque alpha and attach tags. conversionOfRows narrows a plan to some
 * rows, so that a frame can be converted in parts. applyTags later copies the tags into an
 * OpenImageIO header. Rows count upwards from the bottom, and per-pixel passes are split into row
 * bands across threads.
 */
#include "output_conversion.h"

#include <OpenImageIO/color.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "base/cli_error.h"
#include "base/row_bands.h"
#include "image_io.h"
#include "stored_alpha.h"

namespace recurva::cli {

namespace {

// Whether the writer of `format` stores renders of `depth` as floating point: OpenEXR and
// Radiance always do (integers become half or float), TIFF and FITS when the render is float.
// Every other format stores integers and is a display format, whose values are for a screen.
bool storesFloat(const std::string& format, Depth depth) {
  if (format == "openexr" || format == "hdr") return true;
  if (format == "tiff" || format == "fits") return depth == Depth::kFloat;
  return false;
}

// The colour configuration is loaded on the first call and shared by later ones; C++ makes that
// first construction happen once even when threads race for it.
bool isLinear(const std::string& colourSpace) {
  static const OIIO::ColorConfig config;
  return config.isColorSpaceLinear(colourSpace);
}

// Both the display window and an origin must be supported, since one without the other loses where
// the picture lies. A window starting at x = -10 needs negative origins as well.
bool holdsWindows(const OIIO::ImageOutput& out, const FrameLayout& layout) {
  if (!out.supports("displaywindow") || !out.supports("origin")) return false;
  const FileWindows& w = layout.file;
  const bool negative = w.x < 0 || w.y < 0 || w.fullX < 0 || w.fullY < 0;
  return !negative || out.supports("negativeorigin");
}

std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// `to` must lie inside `from`, both in the same coordinates; nothing here clamps them. Equal
// rectangles hand the image back without copying its pixels.
Image cropped(Image image, const PixelRect& from, const PixelRect& to, int threads) {
  if (from == to) return image;
  Image out(to.width(), to.height(), image.channels, image.depth, Image::Fill::kUncleared);
  // Bytes to pass over at the left of each source row: with from.x1 = 0, to.x1 = 10 and RGBA
  // bytes, 10 * 4 = 40.
  const std::size_t skip = static_cast<std::size_t>(to.x1 - from.x1) * image.pixelBytes();
  forEachRowBand(out.height, threads, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::memcpy(out.row(y), image.row(y + to.y1 - from.y1) + skip, out.rowBytes());
    }
  });
  return out;
}

// Expects four channels with alpha last. Pixels are numbered through the whole picture, which
// relies on rows being packed without padding. In 16 bits each pixel is read 8 bytes apart and
// written 6 apart.
Image withoutAlpha(const Image& rgba, int threads) {
  Image rgb(rgba.width, rgba.height, 3, rgba.depth, Image::Fill::kUncleared);
  const std::size_t colour = 3 * bytesPerSample(rgba.depth);
  forEachRowBand(rgba.height, threads, [&](int first, int end) {
    const std::size_t begin = static_cast<std::size_t>(rgba.width) * first;
    const std::size_t stop = static_cast<std::size_t>(rgba.width) * end;
    for (std::size_t i = begin; i < stop; ++i) {
      std::memcpy(rgb.pixels.data() + i * colour, rgba.pixels.data() + i * rgba.pixelBytes(),
                  colour);
    }
  });
  return rgb;
}

// Through OpenImageIO's colour management, on the colour channels alone: the alpha is straight,
// so nothing is divided out before or multiplied in after.
void convertColour(Image* image, const std::string& from, const std::string& to) {
  OIIO::ImageSpec layout(image->width, image->height, image->channels, sampleType(image->depth));
  if (image->channels == 4) layout.alpha_channel = 3;
  // The buffer wraps the image's own memory, so converting it into itself changes the pixels in
  // place and nothing has to be copied back.
  OIIO::ImageBuf buffer(layout, image->pixels.data());
  if (!OIIO::ImageBufAlgo::colorconvert(buffer, buffer, from, to, /*unpremult=*/false)) {
    throw failure("cannot convert the colours from " + from + " to " + to + ": " +
                  buffer.geterror());
  }
}

std::size_t pixelBytesOf(const RenderedRows& frame) {
  return static_cast<std::size_t>(frame.channels) * bytesPerSample(frame.depth);
}

// Row y of the written part of the rendered frame, from its first written pixel.
const unsigned char* writtenRow(const RenderedRows& frame, const OutputConversion& conversion,
                                int y) {
  // Signed, because rowBytes may be negative. With written.y1 = 2, rendered.y1 = 0 and rowBytes =
  // -400, row 0 of the written part starts 800 bytes before `bottom`.
  const std::ptrdiff_t row = y + conversion.written.y1 - conversion.rendered.y1;
  return frame.bottom + row * frame.rowBytes +
         static_cast<std::size_t>(conversion.written.x1 - conversion.rendered.x1) *
             pixelBytesOf(frame);
}

// Returns false at the first alpha that differs from `full`. True may also mean that the scan
// stopped early because another band had found one, so the answer for the frame is in `seenOther`,
// not in this result.
template <typename T>
bool writtenRowsOpaque(const RenderedRows& frame, const OutputConversion& conversion, int first,
                       int end, T full, const std::atomic<bool>& seenOther) {
  const int width = conversion.written.width();
  for (int y = first; y < end && !seenOther.load(std::memory_order_relaxed); ++y) {
    const unsigned char* alpha = writtenRow(frame, conversion, y) + 3 * sizeof(T);
    for (int x = 0; x < width; ++x, alpha += 4 * sizeof(T)) {
      T value;
      // Copied out rather than read through a cast pointer, as the host's rows are plain bytes
      // with no promised alignment for T.
      std::memcpy(&value, alpha, sizeof value);
      if (value != full) return false;
    }
  }
  return true;
}

// Whether every alpha of the written part of an RGBA frame is full.
bool writtenPartOpaque(const RenderedRows& frame, const OutputConversion& conversion, Depth depth,
                       int threads) {
  // Shared by the bands: one that meets a lesser alpha sets it, and the others give up at their
  // next row. It is only ever set, so relaxed reads can delay the stop but not change the result.
  // An empty written part counts as opaque.
  std::atomic<bool> seenOther{false};
  forEachRowBand(conversion.written.height(), threads, [&](int first, int end) {
    bool opaque = true;
    switch (depth) {
      case Depth::kByte:
        opaque = writtenRowsOpaque<unsigned char>(frame, conversion, first, end, 255, seenOther);
        break;
      case Depth::kShort:
        opaque = writtenRowsOpaque<unsigned short>(frame, conversion, first, end, 65535, seenOther);
        break;
      case Depth::kFloat:
        opaque = writtenRowsOpaque<float>(frame, conversion, first, end, 1.0f, seenOther);
        break;
    }
    if (!opaque) seenOther.store(true);
  });
  return !seenOther.load();
}

// The colour, the alpha multiplied in and opaque alpha dropped, on the picture the file holds.
void finishForOutput(Image& image, const OutputConversion& conversion, int threads) {
  // Colour is converted while the alpha is still straight; multiplying first would feed darkened
  // edge colours through a curve that is not linear. Alpha renders have two empty names, which are
  // equal, so they pass by.
  if (image.channels >= 3 && conversion.fromColourSpace != conversion.toColourSpace) {
    convertColour(&image, conversion.fromColourSpace, conversion.toColourSpace);
  }
  if (conversion.premultiply) premultiply(image, threads);
  // The plan only permits the drop; the pixels decide. One alpha below full keeps all four
  // channels.
  if (image.channels == 4 && conversion.dropOpaqueAlpha && alphaIsOpaque(image, threads)) {
    image = withoutAlpha(image, threads);
  }
}

void tagForOutput(Image& image, const OutputConversion& conversion) {
  image.tags = outputTags(conversion);
}

}  // namespace

ImageTags outputTags(const OutputConversion& conversion) {
  ImageTags tags;
  tags.colourSpace = conversion.toColourSpace;
  tags.pixelAspectRatio = conversion.pixelAspectRatio;
  if (conversion.windowsInFile) tags.windows = fileWindowsOf(conversion.layout, conversion.written);
  return tags;
}

// Clamping keeps the written range from turning negative. With written rows 10 to 90, rows [50,
// 100) give 50 to 90, while [0, 5) give 10 to 10, which is empty.
OutputConversion conversionOfRows(const OutputConversion& conversion, int y1, int y2) {
  OutputConversion rows = conversion;
  rows.rendered.y1 = y1;
  rows.rendered.y2 = y2;
  rows.written.y1 = std::max(conversion.written.y1, y1);
  rows.written.y2 = std::max(rows.written.y1, std::min(conversion.written.y2, y2));
  return rows;
}

OutputConversion planOutputConversion(const SourceTraits& source, const std::string& target,
                                      Depth depth, bool alphaOnly, bool keepValues) {
  OutputConversion conversion;
  conversion.layout = source.layout;
  conversion.rendered = source.layout.render;
  conversion.pixelAspectRatio = source.pixelAspectRatio;
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
  if (!out) {
    // Called for its effect: fetching OpenImageIO's pending error clears it, and the message
    // thrown below takes its place.
    OIIO::geterror();
    throw failure("cannot write '" + target + "': no image format is known for its extension");
  }
  const std::string format = out->format_name();

  const FrameLayout& layout = source.layout;
  // A source whose data fills a display window starting at 0,0 has nothing to record, so it gets
  // neither windows in the file nor a note.
  const bool ownWindows =
      !(layout.data == layout.display) || layout.file.fullX != 0 || layout.file.fullY != 0;
  conversion.windowsInFile = ownWindows && holdsWindows(*out, layout);
  conversion.written = conversion.windowsInFile ? layout.data : layout.display;
  if (ownWindows && !conversion.windowsInFile) {
    conversion.notes.push_back(
        target + ": " + format + " holds no data window; the display window (" +
        sizeText(layout.display.width(), layout.display.height()) + ") is written whole");
  }

  // Alpha renders leave here with both colour space names empty and the alpha steps off; windows
  // and aspect ratio are already planned.
  if (alphaOnly) return conversion;
  conversion.dropOpaqueAlpha = !source.hasAlpha || !out->supports("alpha");
  conversion.premultiply = !keepValues && writesAssociatedAlpha(format);
  conversion.fromColourSpace = source.colourSpace;
  conversion.toColourSpace = source.colourSpace;
  // A linear source going to TIFF is converted when rendered in 8 or 16 bits but not in float,
  // where storesFloat is true. Otherwise both names stay equal, which later means no conversion.
  if (!storesFloat(format, depth) && isLinear(source.colourSpace) && !keepValues) {
    conversion.toColourSpace = "sRGB";
    conversion.notes.push_back(target + ": the " + source.colourSpace +
                               " values are converted to sRGB for " + format +
                               " (--keep-values writes them as they are)");
  }
  return conversion;
}

Image convertForOutput(Image rendered, const OutputConversion& conversion, int threads) {
  // Cropping comes first so that the later passes touch only pixels the file will hold.
  Image image = cropped(std::move(rendered), conversion.rendered, conversion.written, threads);
  finishForOutput(image, conversion, threads);
  tagForOutput(image, conversion);
  return image;
}

Image convertForOutput(const RenderedRows& frame, const OutputConversion& conversion, int threads) {
  const int channels = frame.channels;
  const Depth depth = frame.depth;
  const PixelRect& to = conversion.written;
  // With no colour to convert, an opaque frame goes into RGB at once: multiplying by a full
  // alpha leaves every colour as it is, so the order of the two does not matter.
  const bool straightToRgb = channels == 4 && conversion.dropOpaqueAlpha &&
                             conversion.fromColourSpace == conversion.toColourSpace &&
                             writtenPartOpaque(frame, conversion, depth, threads);
  Image image(to.width(), to.height(), straightToRgb ? 3 : channels, depth,
              Image::Fill::kUncleared);
  const std::size_t inPixel = pixelBytesOf(frame);
  const std::size_t outPixel = image.pixelBytes();
  forEachRowBand(image.height, threads, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const unsigned char* in = writtenRow(frame, conversion, y);
      unsigned char* out = image.row(y);
      if (!straightToRgb) {
        // Input and output pixels have the same layout here, so a row goes over in one copy.
        std::memcpy(out, in, image.rowBytes());
        continue;
      }
      // The input advances by four samples and the output by three, and only three are copied,
      // which leaves the alpha behind: in float, 16 bytes read past for 12 written.
      for (int x = 0; x < image.width; ++x, in += inPixel, out += outPixel) {
        std::memcpy(out, in, outPixel);
      }
    }
  });
  if (!straightToRgb) finishForOutput(image, conversion, threads);
  tagForOutput(image, conversion);
  return image;
}

bool convertedForDisplay(const std::string& colourSpace) { return isLinear(colourSpace); }

// Single-channel pictures come back untouched. Alpha is neither multiplied in nor dropped here,
// unlike on the way to a file.
Image forDisplay(Image image, const std::string& colourSpace) {
  if (image.channels >= 3 && convertedForDisplay(colourSpace)) {
    convertColour(&image, colourSpace, "sRGB");
  }
  return image;
}

// Sets only what the tags hold: an empty colour space, a ratio of exactly 1.0 or absent windows
// leave those header fields as the caller made them.
void applyTags(const ImageTags& tags, OIIO::ImageSpec* header) {
  if (!tags.colourSpace.empty()) header->attribute("oiio:ColorSpace", tags.colourSpace);
  if (tags.pixelAspectRatio != 1.0) {
    header->attribute("PixelAspectRatio", static_cast<float>(tags.pixelAspectRatio));
  }
  // The origin places the stored pixels and the full_ fields describe the display window. The
  // header's own width and height are not touched, so they must already match the written picture.
  if (tags.windows) {
    const FileWindows& w = *tags.windows;
    header->x = w.x;
    header->y = w.y;
    header->full_x = w.fullX;
    header->full_y = w.fullY;
    header->full_width = w.fullWidth;
    header->full_height = w.fullHeight;
  }
}

}  // namespace recurva::cli
