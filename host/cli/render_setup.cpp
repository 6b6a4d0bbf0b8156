/*
 * Prepares what a render needs and converts pictures between the command line's `Image` and the
 * host's. A source passes through `readSourceFile`, which settles its depth, then `sourceAtScale`,
 * which resizes it, and then `makeInstance`, which copies it into a host image and connects it.
 * `fromHostImage` is the way back for the rendered result. Positions are in full-size canonical
 * units throughout, while the pixels handed over are already at the render scale.
 */
#include "render_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "cli_error.h"
#include "image_io.h"
#include "recurva/host/host_error.h"
#include "render_command.h"
#include "test_card.h"

namespace recurva::cli {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& each : names) {
    if (each == name) return true;
  }
  return false;
}

// The loop: evolution from 0 at frame 0 to 1 at frame N, linear, so frame i has i/N and the
// frame after the last would be the first again.
std::vector<host::Keyframe> loopKeys(int frames) {
  // The second key lies one past the last frame: with 48 frames, frame 12 has 0.25 and frame 47
  // has 47/48. A key of 1 at frame 47 would show the first picture twice in a row.
  return {{0.0, host::ParamValue(0.0)}, {static_cast<double>(frames), host::ParamValue(1.0)}};
}

// The order sets the precedence: the centre is a default, the given values replace it, and the
// loop's keys come last.
void setParameters(host::Instance& instance, const InstanceSetup& setup,
                   const std::vector<EffectOptions::Given>& values, const EffectDescription& effect,
                   OfxPointD centre) {
  // Positions start at the centre of the source unless the command line says otherwise.
  for (const ParamDescription& param : effect.params) {
    if (startsAtSourceCentre(param)) instance.setParam(param.name, host::ParamValue(centre));
  }
  for (const EffectOptions::Given& value : values) {
    // An animated setting is handed over as a complete list of keys, a constant one as a single
    // value.
    if (value.setting.animated()) {
      std::vector<host::Keyframe> keys;
      for (const Keyframe& key : value.setting.keys) {
        host::ParamValue number;
        number.numbers = key.value;
        keys.push_back({key.time, number});
      }
      instance.setParamKeys(value.param->name, keys);
    } else {
      host::ParamValue number;
      number.numbers = value.setting.constant;
      instance.setParam(value.param->name, number);
    }
  }
  if (setup.loop > 0) instance.setParamKeys(kLoopParam, loopKeys(setup.loop));
}

// The first sample of row y of a host image, whatever its depth.
template <typename ImageRef>
auto rowOf(ImageRef& image, int y) {
  switch (image.depth()) {
    case host::BitDepth::Byte:
      // The casts give all branches one type, which the deduced return type requires, and it is
      // const exactly when `image.data()` is. Half shares the branch of Short because both take 16
      // bits per sample.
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

// Expects one channel or four, because anything but one is declared RGBA while the rows are copied
// by the picture's own byte count.
host::Image toHostImage(const Image& image, double scale, double pixelAspectRatio) {
  host::Image hostImage(hostDepth(image.depth),
                        image.channels == 1 ? host::Components::Alpha : host::Components::RGBA,
                        OfxRectI{0, 0, image.width, image.height});
  hostImage.renderScale = {scale, scale};
  hostImage.pixelAspectRatio = pixelAspectRatio;
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(rowOf(hostImage, y), image.row(y), image.rowBytes());
  }
  return hostImage;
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
    // Half, for one, ends up here: `Depth` has no value for it, so such output is refused instead
    // of misread.
    default:
      break;
  }
  throw failure(std::string("the plug-in rendered ") + host::depthName(depth) +
                " images, which cannot be written");
}

const char* depthPhrase(Depth depth) {
  switch (depth) {
    case Depth::kByte:
      return "8-bit";
    case Depth::kShort:
      return "16-bit";
    case Depth::kFloat:
      break;
  }
  return "float";
}

Image fromHostImage(const host::Image& hostImage, Depth depth, int channels) {
  // The rows are copied as they are: any other depth or channel count would read past them.
  if (hostDepth(depth) != hostImage.depth() ||
      channels != host::samplesPerPixel(hostImage.components())) {
    throw std::logic_error("fromHostImage: the image holds other samples than asked for");
  }
  Image image(hostImage.width(), hostImage.height(), channels, depth);
  for (int y = 0; y < image.height; ++y) {
    // The host image's bounds may start at any y, whereas the rows of `Image` count from 0.
    std::memcpy(image.row(y), rowOf(hostImage, hostImage.bounds().y1 + y), image.rowBytes());
  }
  return image;
}

Image fromHostImage(const host::Image& hostImage) {
  // Asks for exactly what the image holds, so the check in the other overload passes; a depth
  // without a counterpart throws in `depthOfHost` first.
  return fromHostImage(hostImage, depthOfHost(hostImage.depth()),
                       host::samplesPerPixel(hostImage.components()));
}

int scaledSize(int size, double scale) {
  // Rounds up, so 101 pixels at 0.5 become 51. The small subtraction absorbs floating-point error:
  // 100 * 0.07 comes out slightly above 7 and would otherwise become 8. The lower bound of 1 keeps
  // a tiny scale from giving an empty picture.
  return std::max(1, static_cast<int>(std::ceil(size * scale - 1e-9)));
}

SourceFile readSourceFile(const std::optional<std::string>& input, std::optional<Depth> depth,
                          const EffectDescription& effect, const NoteSink& note) {
  SourceFile file;
  if (input) {
    file = readImage(*input, depth);
    for (const std::string& line : file.notes) note(line);
  } else {
    file.image = drawTestCard();
    if (depth) file.image = convertDepth(file.image, *depth);
  }
  // Checked after reading, because without a requested depth it is the file that decides. The test
  // card goes through the same check.
  if (!contains(effect.depths, host::depthName(hostDepth(file.image.depth)))) {
    throw failure(std::string("the plug-in does not render ") + depthPhrase(file.image.depth) +
                  " images; choose another depth with --depth");
  }
  return file;
}

Source sourceAtScale(const SourceFile& file, double scale, bool alpha) {
  Source source;
  source.pixelAspectRatio = file.pixelAspectRatio;
  // Taken from the unscaled picture, so that positions mean the same at each render scale. A
  // 1920x1080 file with a pixel aspect ratio of 2 measures 3840x1080 here, even when `image` is
  // reduced to 960x540.
  source.canonicalSize = {file.image.width * file.pixelAspectRatio,
                          static_cast<double>(file.image.height)};
  source.image = resized(file.image, scaledSize(file.image.width, scale),
                         scaledSize(file.image.height, scale));
  if (alpha) source.image = alphaOf(source.image);
  return source;
}

std::unique_ptr<host::Instance> makeInstance(LoadedEffect& effect, const Source& source,
                                             const InstanceSetup& setup,
                                             const std::vector<EffectOptions::Given>& values) {
  host::InstanceOptions project;
  project.projectSize = source.canonicalSize;
  project.projectExtent = source.canonicalSize;
  project.pixelAspectRatio = source.pixelAspectRatio;
  project.duration = static_cast<double>(setup.frameCount);
  auto instance = std::make_unique<host::Instance>(*effect.plugin, project);
  const OfxStatus created = instance->create();
  // In OFX the default reply means that the plug-in has no handling of its own for the action,
  // which is no failure.
  if (created != kOfxStatOK && created != kOfxStatReplyDefault) {
    throw failure("the plug-in refused to create an instance: " + host::statusName(created));
  }
  instance->setOutputFormat(hostDepth(source.image.depth), setup.components);
  instance->connectSource(toHostImage(source.image, setup.scale, source.pixelAspectRatio));
  // The centre in canonical units: a 3840x1080 source gives (1920, 540), whatever the scale.
  setParameters(*instance, setup, values, effect.description,
                {source.canonicalSize.x / 2.0, source.canonicalSize.y / 2.0});
  return instance;
}

}  // namespace recurva::cli
