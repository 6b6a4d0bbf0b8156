// recurva_bench_picture: writes the benchmarks' opaque 1920 x 1080 picture as an RGBA image file,
// the input of the command-line timing: 8-bit by default, or 16-bit or float samples computed at
// that precision (an 8-bit picture widened would leave the low bits empty, and its file would
// compress far better than anything the command writes at that depth).
//
//   recurva_bench_picture [--depth 8|16|float] OUT
#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <string>

#include "bench_pictures.h"

namespace {

struct Depth {
  const char* name;
  recurva::host::BitDepth depth;
  OIIO::TypeDesc type;
};

constexpr Depth kDepths[] = {
    {"8", recurva::host::BitDepth::Byte, OIIO::TypeDesc::UINT8},
    {"16", recurva::host::BitDepth::Short, OIIO::TypeDesc::UINT16},
    {"float", recurva::host::BitDepth::Float, OIIO::TypeDesc::FLOAT},
};

int usage() {
  std::fprintf(stderr, "usage: recurva_bench_picture [--depth 8|16|float] OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Depth* depth = &kDepths[0];
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--depth") {
    depth = nullptr;
    for (const Depth& known : kDepths) {
      if (argv[i + 1] == std::string(known.name)) depth = &known;
    }
    if (depth == nullptr) return usage();
    i += 2;
  }
  if (argc - i != 1) return usage();
  const char* path = argv[i];
  using namespace recurva;
  host::Image picture =
      bench::benchPicture(depth->depth, host::Components::RGBA, bench::PictureKind::Opaque);
  // Image rows run upward; files store the top row first.
  const OIIO::ImageSpec format(picture.width(), picture.height(), 4, depth->type);
  auto out = OIIO::ImageOutput::create(path);
  if (!out || !out->open(path, format)) {
    std::fprintf(stderr, "recurva_bench_picture: %s: cannot be written\n", path);
    return 1;
  }
  const int topRow = picture.height() - 1;
  const void* top = depth->type == OIIO::TypeDesc::UINT8
                        ? static_cast<const void*>(picture.pixel<unsigned char>(0, topRow))
                    : depth->type == OIIO::TypeDesc::UINT16
                        ? static_cast<const void*>(picture.pixel<unsigned short>(0, topRow))
                        : static_cast<const void*>(picture.pixel<float>(0, topRow));
  const bool written = out->write_image(depth->type, top, OIIO::AutoStride,
                                        -static_cast<OIIO::stride_t>(picture.rowBytes()));
  if (!written || !out->close()) {
    std::fprintf(stderr, "recurva_bench_picture: %s: %s\n", path, out->geterror().c_str());
    return 1;
  }
  return 0;
}
