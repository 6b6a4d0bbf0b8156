// recurva_bench_io_floor: the floor of a still's command, only reading its input and writing its
// output through OpenImageIO, with the command's own compression settings (write_settings.h) and
// the input's sample type, as one image at once. With --threads 1 OpenImageIO works on one
// thread; with 0 (the default) on all of them, its compression of OpenEXR and TIFF included.
//
//   recurva_bench_io_floor [--threads N] INPUT OUTPUT
#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "images/write_settings.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "recurva_bench_io_floor: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--threads") {
    threads = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: recurva_bench_io_floor [--threads N] INPUT OUTPUT\n");
    return 2;
  }
  const std::string inputPath = argv[i];
  const std::string outputPath = argv[i + 1];
  OIIO::attribute("threads", threads);
  OIIO::attribute("exr_threads", threads);

  // Straight colour, as the command reads and writes it.
  OIIO::ImageSpec asStored;
  asStored.attribute("oiio:UnassociatedAlpha", 1);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(inputPath, &asStored);
  if (!in) return fail(inputPath + ": " + OIIO::geterror());
  const OIIO::ImageSpec& source = in->spec();
  const OIIO::TypeDesc type = source.format;
  std::vector<unsigned char> pixels(source.image_bytes());
  if (!in->read_image(0, 0, 0, source.nchannels, type, pixels.data())) {
    return fail(inputPath + ": " + in->geterror());
  }
  in->close();

  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(outputPath);
  if (!out) return fail(outputPath + ": " + OIIO::geterror());
  OIIO::ImageSpec header(source.width, source.height, source.nchannels, type);
  if (source.nchannels == 4) header.alpha_channel = 3;
  header.attribute("oiio:UnassociatedAlpha", 1);
  recurva::cli::applyCompression(header, out->format_name(), recurva::cli::Compression::kFast);
  if (!out->open(outputPath, header) || !out->write_image(type, pixels.data()) || !out->close()) {
    return fail(outputPath + ": " + out->geterror());
  }
  return 0;
}
