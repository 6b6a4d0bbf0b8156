/*
 * Renders a frame several times, its output point moved by fractions of a pixel each time, and
 * averages the results. Supersampler reads the output points of all its times when built, because
 * render overwrites that parameter and leaves it at the last moved value. For each frame, render
 * gives meanOfOffsetRenders a callback that moves the point and renders once. SampleSums adds up
 * each image before the next is asked for and writes the mean at the end. With one sample per
 * side, render passes straight through to the single render.
 */
#include "supersample.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "base/cli_error.h"

namespace recurva::cli {

namespace {

// Runs work(first, end) over bands of the rows y1 .. y2 - 1 on this machine's CPUs and waits
// for all; the bands share no row. Summing a frame is as long as it is simple, and at 16
// renders a frame it would otherwise cost a sixth of the renders themselves.
void forEachRowBand(int y1, int y2, const std::function<void(int, int)>& work) {
  constexpr int kLeastRowsPerBand = 32;
  const int rows = y2 - y1;
  const int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // With 1080 rows and 16 CPUs, 1080 / 32 = 33 is cut to 16 bands; fewer than 64 rows stay on the
  // calling thread. hardware_concurrency may return 0, hence the floor of 1 above, which also
  // keeps the clamp's limits in order.
  const int bands = std::clamp(rows / kLeastRowsPerBand, 1, cpus);
  const auto bandStart = [&](int band) {
    // Widened so that rows * band cannot overflow an int. Band number `bands` starts exactly at
    // y2, so the last band takes in the rows that the division leaves over.
    return y1 + static_cast<int>(static_cast<long long>(rows) * band / bands);
  };
  std::vector<std::thread> others;
  for (int band = 1; band < bands; ++band) {
    others.emplace_back(work, bandStart(band), bandStart(band + 1));
  }
  work(y1, bandStart(1));
  // All bands must end before the return, since `work` refers to the caller's variables and the
  // caller reads the results next.
  for (std::thread& other : others) other.join();
}

// Sums of one frame's samples, per pixel: for RGBA the colour times alpha and the alpha, for
// other layouts each channel as it is.
class SampleSums {
 public:
  explicit SampleSums(const host::Image& first)
      : _depth(first.depth()),
        _components(first.components()),
        _bounds(first.bounds()),
        _channels(host::samplesPerPixel(first.components())),
        // Left uninitialised: the first render's bands clear their own rows, so that the pages
        // are first touched in parallel.
        _sums(new double[static_cast<std::size_t>(first.width()) * first.height() * _channels]) {}

  void add(const host::Image& image) {
    const OfxRectI bounds = image.bounds();
    // The sums are laid out for the first render, so an image of other bounds or components would
    // be read and added at the wrong places.
    if (image.depth() != _depth || image.components() != _components || bounds.x1 != _bounds.x1 ||
        bounds.y1 != _bounds.y1 || bounds.x2 != _bounds.x2 || bounds.y2 != _bounds.y2) {
      throw std::logic_error("supersampling: the renders of one frame differ in layout");
    }
    switch (_depth) {
      case host::BitDepth::Byte:
        addSamples<unsigned char>(image);
        break;
      case host::BitDepth::Short:
        addSamples<unsigned short>(image);
        break;
      case host::BitDepth::Float:
        addSamples<float>(image);
        break;
      default:
        throw std::logic_error("supersampling: no mean for this depth");
    }
    // Set only when all bands are done, as they read it while they run. From here on, further
    // renders add to the sums instead of clearing them.
    _cleared = true;
  }

  // The mean of `count` renders into `mean`, which has the layout of the renders.
  void writeMean(int count, host::Image& mean) const {
    switch (_depth) {
      case host::BitDepth::Byte:
        return writeSamples<unsigned char>(count, 255.0f, mean);
      case host::BitDepth::Short:
        return writeSamples<unsigned short>(count, 65535.0f, mean);
      // Only Float gets here, since add has already thrown for the other depths.
      default:
        return writeSamples<float>(count, 1.0f, mean);
    }
  }

 private:
  // Colour is weighted by alpha so that transparent samples do not darken an edge. Two 8-bit
  // samples, red 255 at alpha 255 and red 0 at alpha 0, sum to 65025 and 255: the mean red is 255,
  // where a plain mean would halve it.
  bool weighted() const { return _components == host::Components::RGBA; }

  double* sumsOfRow(int y) {
    // Rows count from the lower bound, which need not be 0, and the factors are widened before
    // they are multiplied.
    return _sums.get() + static_cast<std::size_t>(y - _bounds.y1) *
                             static_cast<std::size_t>(_bounds.x2 - _bounds.x1) * _channels;
  }
  const double* sumsOfRow(int y) const { return const_cast<SampleSums*>(this)->sumsOfRow(y); }

  template <typename T>
  void addSamples(const host::Image& image) {
    forEachRowBand(_bounds.y1, _bounds.y2,
                   [&](int first, int end) { addRows<T>(image, first, end); });
  }

  template <typename T>
  void addRows(const host::Image& image, int first, int end) {
    const int width = _bounds.x2 - _bounds.x1;
    for (int y = first; y < end; ++y) {
      const T* samples = image.pixel<T>(_bounds.x1, y);
      double* sums = sumsOfRow(y);
      if (!_cleared) std::fill(sums, sums + static_cast<std::size_t>(width) * _channels, 0.0);
      if (weighted()) {
        for (int x = 0; x < width; ++x, samples += 4, sums += 4) {
          // Held as a double so that the products are too: 65535 * 65535 does not fit an int.
          const double alpha = samples[3];
          sums[0] += samples[0] * alpha;
          sums[1] += samples[1] * alpha;
          sums[2] += samples[2] * alpha;
          sums[3] += alpha;
        }
      } else {
        const int count = width * _channels;
        for (int i = 0; i < count; ++i) sums[i] += samples[i];
      }
    }
  }

  // Integer samples are written as the effect writes a pixel: the unit-range value in single
  // precision times the full value, truncated toward zero.
  template <typename T>
  static T stored(double units, float fullValue) {
    // An 8-bit mean of 127.5 becomes 0.5, then 127.5 again, and is stored as 127. Float samples
    // have a full value of 1 and are not clamped, so values below 0 or above 1 survive.
    const float unit = static_cast<float>(units / fullValue);
    if constexpr (std::is_same_v<T, float>) {
      return unit;
    } else {
      const float product = unit * fullValue;
      // Written as a negation so that NaN gives 0 too, like negative values; converting either to
      // an unsigned integer would be undefined.
      if (!(product > 0.0f)) return 0;
      return static_cast<T>(std::min(product, fullValue));
    }
  }

  template <typename T>
  void writeSamples(int count, float fullValue, host::Image& mean) const {
    forEachRowBand(_bounds.y1, _bounds.y2,
                   [&](int first, int end) { writeRows<T>(count, fullValue, mean, first, end); });
  }

  template <typename T>
  void writeRows(int count, float fullValue, host::Image& mean, int first, int end) const {
    const int width = _bounds.x2 - _bounds.x1;
    for (int y = first; y < end; ++y) {
      T* samples = mean.pixel<T>(_bounds.x1, y);
      const double* sums = sumsOfRow(y);
      if (weighted()) {
        for (int x = 0; x < width; ++x, samples += 4, sums += 4) {
          const double alphaSum = sums[3];
          for (int c = 0; c < 3; ++c) {
            // Dividing by the alpha sum undoes the weighting and already includes the number of
            // renders, so `count` is used for alpha alone. A pixel whose alpha sums to 0 has no
            // colour to recover and gets 0.
            samples[c] = stored<T>(alphaSum != 0.0 ? sums[c] / alphaSum : 0.0, fullValue);
          }
          samples[3] = stored<T>(alphaSum / count, fullValue);
        }
      } else {
        const int n = width * _channels;
        for (int i = 0; i < n; ++i) samples[i] = stored<T>(sums[i] / count, fullValue);
      }
    }
  }

  host::BitDepth _depth;
  host::Components _components;
  OfxRectI _bounds;
  int _channels;
  std::unique_ptr<double[]> _sums;
  bool _cleared = false;
};

}  // namespace

int parseSamplesPerSide(const std::string& text, const std::string& option) {
  // An empty text stands for an option not given: one sample, no supersampling.
  if (text.empty()) return 1;
  const std::string expected = option + ": '" + text + "' is not a whole number from 1 to " +
                               std::to_string(kMostSamplesPerSide) +
                               " (samples per side of each pixel)";
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number. The test of *end refuses trailing text such as the \"x\" of \"4x\".
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno != 0 || value < 1 ||
      value > kMostSamplesPerSide) {
    throw usageError(expected);
  }
  return static_cast<int>(value);
}

void checkSupersamplingPossible(int samplesPerSide, const EffectDescription& effect,
                                const std::string& option) {
  if (samplesPerSide == 1) return;
  for (const ParamDescription& param : effect.params) {
    // A whole-number parameter will not do, because the moves are fractions: a quarter of a pixel
    // at 2 samples per side and full scale.
    if (param.name == kOutputPointParam && param.dimension == 2 && !param.wholeNumbers) return;
  }
  throw usageError(option + ": the plug-in has no 2D parameter '" + kOutputPointParam +
                   "' to move by fractions of a pixel");
}

// The offsets are the centres of an n x n grid of cells, measured from the pixel's centre: n = 2
// gives -0.25 and 0.25 on each axis, n = 1 gives just 0. They balance around 0, so the mean does
// not shift the picture.
std::vector<OfxPointD> subpixelOffsets(int samplesPerSide) {
  std::vector<OfxPointD> offsets;
  const double n = samplesPerSide;
  for (int j = 0; j < samplesPerSide; ++j) {
    for (int i = 0; i < samplesPerSide; ++i)
      offsets.push_back({(i + 0.5) / n - 0.5, (j + 0.5) / n - 0.5});
  }
  return offsets;
}

host::Image meanOfOffsetRenders(int samplesPerSide, const RenderAtOffset& renderAt) {
  const std::vector<OfxPointD> offsets = subpixelOffsets(samplesPerSide);
  const host::Image& first = renderAt(offsets.front());
  host::Image mean(first.depth(), first.components(), first.bounds());
  mean.renderScale = first.renderScale;
  mean.pixelAspectRatio = first.pixelAspectRatio;
  SampleSums sums(first);
  // Added before the next call of renderAt, which may return the same image with new contents.
  sums.add(first);
  for (std::size_t i = 1; i < offsets.size(); ++i) sums.add(renderAt(offsets[i]));
  sums.writeMean(static_cast<int>(offsets.size()), mean);
  return mean;
}

// For example, point (100, 100), offset (0.25, -0.25), scale 0.5 and aspect ratio 2 give (99,
// 100.5).
OfxPointD movedOutputPoint(OfxPointD point, OfxPointD offset, OfxPointD renderScale,
                           double pixelAspectRatio) {
  // Pixel offsets in canonical units: x stretched by the aspect ratio, both divided by the
  // scale. The point moves the other way than the samples.
  return {point.x - offset.x * pixelAspectRatio / renderScale.x,
          point.y - offset.y / renderScale.y};
}

Supersampler::Supersampler(host::Instance& instance, int samplesPerSide,
                           const std::vector<int>& times)
    : _instance(instance), _samplesPerSide(samplesPerSide) {
  // Leaves the map empty and the parameter unread, so a plug-in without an output point still
  // renders at one sample.
  if (samplesPerSide == 1) return;
  for (const int time : times) {
    // Read per time because the parameter may be animated; at() throws if it has fewer than two
    // numbers.
    const std::vector<double> numbers = instance.paramValue(kOutputPointParam, time).numbers;
    _outputPoints[time] = OfxPointD{numbers.at(0), numbers.at(1)};
  }
}

const host::Image& Supersampler::render(const host::RenderRequest& request,
                                        const std::function<const host::Image&()>& renderOnce) {
  if (_samplesPerSide == 1) return renderOnce();
  const auto known = _outputPoints.find(request.time);
  if (known == _outputPoints.end()) {
    throw std::logic_error("supersampling: a frame at a time not read beforehand");
  }
  const OfxPointD point = known->second;
  struct Stopped {};
  const host::Image* last = nullptr;
  try {
    _mean = meanOfOffsetRenders(_samplesPerSide, [&](OfxPointD offset) -> const host::Image& {
      _instance.setParam(kOutputPointParam,
                         host::ParamValue(movedOutputPoint(point, offset, request.renderScale,
                                                           request.pixelAspectRatio)));
      // Stored before the abort flag is looked at, so the handler below has an image to return.
      // That image is one offset sample and not the mean, fit only for a frame that is being
      // dropped.
      last = &renderOnce();
      // A frame no longer wanted: the other samples would be thrown away with it.
      if (request.abortFlag != nullptr && request.abortFlag->load()) throw Stopped{};
      return *last;
    });
  } catch (const Stopped&) {
    return *last;
  }
  // Refers to the member, so the next supersampled render replaces what the caller holds.
  return *_mean;
}

}  // namespace recurva::cli
