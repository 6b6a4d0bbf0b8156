/*
 * Carries pixels between the command line's Image and the host library's image, translating depth
 * and channel count. Going in, toHostImage either copies row by row or hands over the buffer;
 * coming out, fromHostImage copies and renderedRowsOf only points into the host's memory. Both
 * outward paths go through depthOfHost, which throws before any row is read. Image rows count from
 * 0, host rows from the y1 of the bounds.
 */
#include "host_frames.h"

#include <cstring>
#include <string>

#include "base/cli_error.h"
#include "base/row_bands.h"

namespace recurva::cli {

namespace {

// The first sample of row y of a host image, whatever its depth.
template <typename ImageRef>
auto rowOf(ImageRef& image, int y) {
  // An auto return type must be the same in every branch, hence the casts to whatever data()
  // returns, const or not. Half shares the branch of Short because only the address matters and
  // both samples are two bytes wide.
  switch (image.depth()) {
    case host::BitDepth::Byte:
      return static_cast<decltype(image.data())>(
          image.template pixel<unsigned char>(image.bounds().x1, y));
    case host::BitDepth::Short:
    case host::BitDepth::Half:
      return static_cast<decltype(image.data())>(
          image.template pixel<unsigned short>(image.bounds().x1, y));
    default:
      return static_cast<decltype(image.data())>(image.template pixel<float>(image.bounds().x1, y));
  }
}

}  // namespace

host::BitDepth hostDepth(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return host::BitDepth::Byte;
    case Depth::kShort:
      return host::BitDepth::Short;
    case Depth::kFloat:
      break;
  }
  return host::BitDepth::Float;
}

Depth depthOfHost(host::BitDepth depth) {
  switch (depth) {
    case host::BitDepth::Byte:
      return Depth::kByte;
    case host::BitDepth::Short:
      return Depth::kShort;
    case host::BitDepth::Float:
      return Depth::kFloat;
    // Half ends up here, although rowOf can address its rows.
    default:
      break;
  }
  // Copying its rows as another depth's would read past them.
  throw failure(std::string("the plug-in rendered ") + host::depthName(depth) +
                " images, which cannot be written");
}

host::Image toHostImage(const Image& image, const PixelRect& bounds, double scale,
                        double pixelAspectRatio, int threads) {
  // Its rows are copied in whole when the picture covers the bounds, and need no clearing first.
  host::ImageLayout layout;
  layout.cleared = image.width != bounds.width() || image.height != bounds.height();
  host::Image hostImage(hostDepth(image.depth),
                        image.channels == 1 ? host::Components::Alpha : host::Components::RGBA,
                        OfxRectI{bounds.x1, bounds.y1, bounds.x2, bounds.y2}, layout);
  hostImage.renderScale = {scale, scale};
  hostImage.pixelAspectRatio = pixelAspectRatio;
  // Row 0 of the picture lands on host row bounds.y1, so with y1 = -4 it goes to y = -4. The loop
  // follows the picture's size, so the picture must not be larger than the bounds; a smaller one
  // sits in their bottom-left corner and the cleared rest stays as it is.
  forEachRowBand(image.height, threads, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::memcpy(rowOf(hostImage, bounds.y1 + y), image.row(y), image.rowBytes());
    }
  });
  return hostImage;
}

host::Image toHostImage(Image&& image, const PixelRect& bounds, double scale,
                        double pixelAspectRatio, int threads) {
  if (image.width != bounds.width() || image.height != bounds.height()) {
    // Passing a const reference selects the copying overload, so in this case the caller's image
    // keeps its pixels.
    return toHostImage(static_cast<const Image&>(image), bounds, scale, pixelAspectRatio, threads);
  }
  // Both keep their rows bottom first without padding.
  host::Image hostImage = host::Image::adopting(
      hostDepth(image.depth),
      image.channels == 1 ? host::Components::Alpha : host::Components::RGBA,
      OfxRectI{bounds.x1, bounds.y1, bounds.x2, bounds.y2}, std::move(image.pixels));
  // Without this the moved-from image would still claim its old width and height with no pixels
  // behind them. Its tags are reset as well, so a caller that needs them must take them
  // beforehand.
  image = Image();
  hostImage.renderScale = {scale, scale};
  hostImage.pixelAspectRatio = pixelAspectRatio;
  return hostImage;
}

Image fromHostImage(const host::Image& hostImage, int threads) {
  const int channels = hostImage.components() == host::Components::Alpha ? 1 : 4;
  // The samples can start undefined because the loop below writes every row in full. An
  // unsupported depth throws while the arguments are evaluated, before the pixels are allocated.
  Image image(hostImage.width(), hostImage.height(), channels, depthOfHost(hostImage.depth()),
              Image::Fill::kUncleared);
  forEachRowBand(image.height, threads, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::memcpy(image.row(y), rowOf(hostImage, hostImage.bounds().y1 + y), image.rowBytes());
    }
  });
  return image;
}

RenderedRows renderedRowsOf(const host::Image& hostImage) {
  RenderedRows rows;
  rows.channels = hostImage.components() == host::Components::Alpha ? 1 : 4;
  rows.depth = depthOfHost(hostImage.depth());
  rows.bottom = static_cast<const unsigned char*>(hostImage.data());
  // The stride is the host's own and not worked out from the width, so a reader must step by it
  // from one row to the next.
  rows.rowBytes = hostImage.rowBytes();
  return rows;
}

}  // namespace recurva::cli
