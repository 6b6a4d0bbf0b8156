// recurva_bench_picture: writes the benchmarks' opaque 1920 x 1080 picture as an 8-bit RGBA
// image file, the input of the command-line timing.
//
//   recurva_bench_picture OUT.png
#include <OpenImageIO/imageio.h>

#include <cstdio>

#include "bench_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: recurva_bench_picture OUT.png\n");
    return 2;
  }
  using namespace recurva;
  host::Image picture =
      bench::benchPicture(host::BitDepth::Byte, host::Components::RGBA, bench::PictureKind::Opaque);
  // Image rows run upward; files store the top row first.
  const OIIO::ImageSpec format(picture.width(), picture.height(), 4, OIIO::TypeDesc::UINT8);
  auto out = OIIO::ImageOutput::create(argv[1]);
  if (!out || !out->open(argv[1], format)) {
    std::fprintf(stderr, "recurva_bench_picture: %s: cannot be written\n", argv[1]);
    return 1;
  }
  const unsigned char* top = picture.pixel<unsigned char>(0, picture.height() - 1);
  const bool written = out->write_image(OIIO::TypeDesc::UINT8, top, OIIO::AutoStride,
                                        -static_cast<OIIO::stride_t>(picture.rowBytes()));
  if (!written || !out->close()) {
    std::fprintf(stderr, "recurva_bench_picture: %s: %s\n", argv[1], out->geterror().c_str());
    return 1;
  }
  return 0;
}
