// Recurva: a recursive picture-in-picture spiral, offered as an OpenFX filter.
//
// Every output pixel is taken into the complex plane around the output vanishing point,
// through a logarithm, a zoom shift, the spiral turn set by a whole number of spins, rotation
// and evolution shifts and a wrap by the period of the scale ratio; then, once per level, back
// through the exponential around the source vanishing point, where the source is sampled. The
// samples of all levels are stacked with "over".
//
// Reading order: names and identity, the processor (band work), the instance (render
// dispatch), the factory (description).

#include "recurva.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "ofxsCoords.h"
#include "ofxsFilter.h"
#include "ofxsImageEffect.h"
#include "ofxsImageProcessor.h"
#include "ofxsMath.h"

namespace {

// Names shared by the description and the instance: one spelling each.
const char kClipSource[] = kOfxImageEffectSimpleSourceClipName;
const char kClipOutput[] = kOfxImageEffectOutputClipName;

const char kParamLayering[] = "layering";
const char kParamSpin[] = "spin";
const char kParamRadius[] = "radius";
const char kParamRatio[] = "ratio";
const char kParamCenter[] = "center";
const char kParamPosition[] = "position";
const char kParamZoom[] = "zoom";
const char kParamRotation[] = "rotation";
const char kParamEvolution[] = "evolution";
const char kParamMinDepth[] = "minDepth";
const char kParamMaxDepth[] = "maxDepth";

const char kPluginName[] = "Recurva";
const char kPluginGrouping[] = "velmoro";
const unsigned int kPluginVersionMajor = 1;
const unsigned int kPluginVersionMinor = 0;

// ---------------------------------------------------------------------------------------------
// The processor.

// Holds the source image and the parameter values of one render; the pixel type is the
// derived class's.
class RecurvaBase : public OFX::ImageProcessor {
 public:
  explicit RecurvaBase(OFX::ImageEffect& effect) : OFX::ImageProcessor(effect) {}

  // Null when the source clip delivered no image: every sample is then zero.
  void setSrcImg(OFX::Image* img) { _srcImg = img; }

  // A copy of the whole record; the mapping reads nothing from it.
  void setRenderArguments(const OFX::RenderArguments& args) { _renderArgs = args; }

  // The eleven parameter values, stored as given: nothing is checked or converted.
  void setValues(LayeringEnum layering, int spin, double radius, double ratio, OfxPointD center,
                 OfxPointD position, double zoom, double rotation, double evolution, int minDepth,
                 int maxDepth) {
    _layering = layering;
    _spin = spin;
    _radius = radius;
    _ratio = ratio;
    _center = center;
    _position = position;
    _zoom = zoom;
    _rotation = rotation;
    _evolution = evolution;
    _minDepth = minDepth;
    _maxDepth = maxDepth;
  }

 protected:
  OFX::Image* _srcImg = nullptr;
  LayeringEnum _layering = eLayeringOnFront;
  int _spin = 1;
  double _radius = 500.0;            // first radius r1, canonical units
  double _ratio = 0.5;               // scale from one level to the next
  OfxPointD _center = {0.0, 0.0};    // vanishing point in the source, canonical
  OfxPointD _position = {0.0, 0.0};  // vanishing point in the output, canonical
  double _zoom = 0.0;                // in periods
  double _rotation = 0.0;            // in full turns
  double _evolution = 0.0;           // in periods, after the spiral transform
  int _minDepth = -2;
  int _maxDepth = 2;
  OFX::RenderArguments _renderArgs;
};

template <class PIX, int nComponents, int maxValue>
class Recurva : public RecurvaBase {
 public:
  explicit Recurva(OFX::ImageEffect& effect) : RecurvaBase(effect) {}

 private:
  // A level's sample, scaled to unit range: four channels for RGBA, one for alpha.
  typedef float Sample[nComponents];

  // Levels sampled ahead while looking for an opaque one; a pixel with more transparent levels
  // on top stacks the rest in order.
  static constexpr int kHeldLevels = 32;

  // The accumulator of one pixel: the levels' samples stacked with "over", the last one added
  // on top.
  struct RgbaStack {
    float accumulator[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static bool opaque(const float sample[4]) { return sample[3] == 1.0f; }
    void replace(const float sample[4]) {
      for (int ch = 0; ch < 4; ++ch) accumulator[ch] = sample[ch];
    }
    void add(const float sample[4]) {
      float result[4];
      over(accumulator, sample, result);
      for (int ch = 0; ch < 4; ++ch) accumulator[ch] = result[ch];
    }
    void store(PIX* dst) const { writeOutPixel<PIX, 4, maxValue>(accumulator, dst); }
  };
  // An alpha image's one value is its coverage; it stands for every channel, so the levels
  // stack as a matte over a matte. Its colour channels stay equal to each other throughout, so
  // one of them is kept.
  struct MatteStack {
    float colour = 0.0f;
    float alpha = 0.0f;
    static bool opaque(const float sample[1]) { return sample[0] == 1.0f; }
    void replace(const float sample[1]) { colour = alpha = sample[0]; }
    void add(const float sample[1]) { overMatte(&colour, &alpha, sample[0]); }
    void store(PIX* dst) const { writeOutPixel<PIX, 1, maxValue>(&colour, dst); }
  };
  using Stack = typename std::conditional<nComponents == 4, RgbaStack, MatteStack>::type;

  // What every pixel of a band shares.
  struct Band {
    SpiralConstants spiral;
    OFX::FilterSource source;
    ReachConstants reach;
    OfxPointD renderScale;
    double par;
  };

  void multiThreadProcessImages(OfxRectI procWindow) override {
    Band band;
    band.renderScale = _dstImg->getRenderScale();
    band.par = _dstImg->getPixelAspectRatio();
    // The conversions need a usable ratio; without one there is no mapping to draw.
    if (band.par == 0 || !std::isfinite(band.par)) {
      fillTransparent(procWindow);
      return;
    }
    // Band constants; cheap, and nothing is shared between bands.
    band.spiral =
        spiralConstants(_spin, _radius, _ratio, _center, _position, _zoom, _rotation, _evolution);
    band.source = OFX::ofxsFilterSource(_srcImg);
    band.reach =
        reachConstants(band.spiral, band.renderScale, band.par,
                       {band.source.lowX, band.source.highX, band.source.lowY, band.source.highY});

    // A pixel's canonical x depends on its column only: converted once per band.
    std::vector<double> columns;
    if (_minDepth <= _maxDepth) {
      // Widened: a window may be wider than the int range.
      columns.resize(static_cast<std::size_t>(std::int64_t{procWindow.x2} - procWindow.x1));
      for (int x = procWindow.x1; x < procWindow.x2; ++x) {
        OfxPointD q;
        OFX::Coords::toCanonicalSub({static_cast<double>(x), 0.0}, band.renderScale, band.par, &q);
        columns[static_cast<std::size_t>(std::int64_t{x} - procWindow.x1)] = q.x;
      }
    }

    for (int y = procWindow.y1; y < procWindow.y2; ++y) {
      if (_effect.abort()) return;
      PIX* dst = static_cast<PIX*>(_dstImg->getPixelAddress(procWindow.x1, y));
      if (!dst) continue;
      if (_minDepth > _maxDepth) {
        // No level: every pixel is transparent black.
        for (int x = procWindow.x1; x < procWindow.x2; ++x, dst += nComponents) Stack().store(dst);
        continue;
      }
      OfxPointD q;
      OFX::Coords::toCanonicalSub({static_cast<double>(procWindow.x1), static_cast<double>(y)},
                                  band.renderScale, band.par, &q);
      for (const double columnX : columns) {
        q.x = columnX;
        Stack stack;
        stackLevels(band, spiralPoint(q, band.spiral), &stack);
        stack.store(dst);
        dst += nComponents;
      }
    }
  }

  // The level drawn at step k of the level loop (k from _minDepth up to _maxDepth).
  int levelAt(std::int64_t k) const {
    return _layering == eLayeringOnBack ? static_cast<int>(std::int64_t{_maxDepth} + _minDepth - k)
                                        : static_cast<int>(k);
  }

  // The sample of step k, and whether any of its neighbours lies inside the source.
  __attribute__((always_inline)) bool sampleLevel(const Band& band, const SpiralPoint& point,
                                                  std::int64_t k, Sample sample) const {
    const OfxPointD s = spiralLevelPosition(point, levelAt(k), band.spiral);
    OfxPointD uv;
    if (band.par == 1.0) {
      // toPixelSub without its division by the ratio, which changes nothing when it is 1.
      uv = {s.x * band.renderScale.x - 0.5, s.y * band.renderScale.y - 0.5};
    } else {
      OFX::Coords::toPixelSub(s, band.renderScale, band.par, &uv);
    }
    const bool inside =
        OFX::ofxsFilterCubic2D<PIX, nComponents, false>(band.source, uv.x, uv.y, sample);
    for (int ch = 0; ch < nComponents; ++ch) sample[ch] = sample[ch] / maxValue;
    return inside;
  }

  // Levels n as steps k of the level loop.
  LevelSpan stepsOf(const LevelSpan& levels) const {
    if (levels.empty() || _layering != eLayeringOnBack) return levels;
    const std::int64_t ends = std::int64_t{_maxDepth} + _minDepth;
    return {ends - levels.last, ends - levels.first};
  }

  // Stacks the levels _minDepth ... _maxDepth of one pixel, the last on top. Steps outside the
  // reach sample zeros and are stacked as such without being mapped.
  void stackLevels(const Band& band, const SpiralPoint& point, Stack* stack) const {
    // Without a source no step reaches it: an empty span just above the range, so that the
    // loops below stay inside the range.
    LevelSpan reach = {std::int64_t{_maxDepth} + 1, _maxDepth};
    if (band.source.data) {
      reach = stepsOf(levelsNearEnough(point.wrapped, band.reach, _minDepth, _maxDepth));
    }
    // The top steps first, as they come: their exponentials need not wait for the angle, and
    // with few levels the first of them usually samples something. Only after two misses is
    // the reach narrowed by the angle; every step above it samples zeros.
    Sample held[kHeldLevels];
    bool touches[kHeldLevels];        // whether held[i] had a neighbour inside (else it is zeros)
    std::int64_t start = reach.last;  // held[i] is the sample of step start - i
    int count = 0;
    bool found = false;
    while (!found && count < 2 && start - count >= reach.first) {
      found = touches[count] = sampleLevel(band, point, start - count, held[count]);
      ++count;
    }
    if (!found && start - count >= reach.first) {
      const LevelSpan narrow = stepsOf(levelsReaching(point, band.reach, _minDepth, _maxDepth));
      reach = {std::max(reach.first, narrow.first), std::min(reach.last, narrow.last)};
      if (reach.last < start - count + 1) {
        start = reach.last;
        count = 0;
      }
    }
    const Sample zeros = {};
    if constexpr (!std::is_floating_point<PIX>::value) {
      // An opaque level hides everything below it: with integer samples every value is finite
      // and not negative zero, "over" of a front with alpha exactly 1 returns the front bit for
      // bit, and anything stacked on an opaque pixel leaves it opaque, zeros leaving it as it
      // is. So the levels that reach the source are sampled from the top down until an opaque
      // one, and only the ones above it that sampled anything are stacked. Floats may carry
      // infinities and not-a-number, which show through.
      for (std::int64_t k = start - count;; --k) {
        if (count > 0 && Stack::opaque(held[count - 1])) {
          stack->replace(held[--count]);
          while (count > 0) {
            --count;
            if (touches[count]) stack->add(held[count]);
          }
          return;
        }
        if (k < reach.first || count == kHeldLevels) break;
        touches[count] = sampleLevel(band, point, k, held[count]);
        ++count;
      }
    }
    // Every step in order: zeros below the reach, the levels not held, those held (the top of
    // the reach), zeros above it.
    const std::int64_t firstHeld = start - count + 1;
    std::int64_t k = _minDepth;
    for (; k < reach.first && k <= _maxDepth; ++k) stack->add(zeros);
    for (; k < firstHeld && k <= reach.last; ++k) {
      Sample sample;
      sampleLevel(band, point, k, sample);
      stack->add(sample);
    }
    for (; k <= reach.last; ++k) stack->add(held[start - k]);
    for (; k <= _maxDepth; ++k) stack->add(zeros);
  }

  void fillTransparent(const OfxRectI& procWindow) {
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int y = procWindow.y1; y < procWindow.y2; ++y) {
      if (_effect.abort()) return;
      PIX* dst = static_cast<PIX*>(_dstImg->getPixelAddress(procWindow.x1, y));
      if (!dst) continue;
      for (int x = procWindow.x1; x < procWindow.x2; ++x) {
        writeOutPixel<PIX, nComponents, maxValue>(zero, dst);
        dst += nComponents;
      }
    }
  }
};

// ---------------------------------------------------------------------------------------------
// The instance.

class RecurvaPlugin : public OFX::ImageEffect {
 public:
  explicit RecurvaPlugin(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {
    _dstClip = fetchClip(kClipOutput);
    _srcClip = fetchClip(kClipSource);
    _layeringParam = fetchChoiceParam(kParamLayering);
    _spinParam = fetchIntParam(kParamSpin);
    _radiusParam = fetchDoubleParam(kParamRadius);
    _ratioParam = fetchDoubleParam(kParamRatio);
    _centerParam = fetchDouble2DParam(kParamCenter);
    _positionParam = fetchDouble2DParam(kParamPosition);
    _zoomParam = fetchDoubleParam(kParamZoom);
    _rotationParam = fetchDoubleParam(kParamRotation);
    _evolutionParam = fetchDoubleParam(kParamEvolution);
    _minDepthParam = fetchIntParam(kParamMinDepth);
    _maxDepthParam = fetchIntParam(kParamMaxDepth);
  }

  // The fetched clips and parameters belong to the bases.
  ~RecurvaPlugin() override = default;

 private:
  void render(const OFX::RenderArguments& args) override;
  // Any output pixel may map to any point of the source, whatever the window: the whole source
  // (its region of definition, canonical) is needed. Left at the host's default (the window),
  // a host that hands over only what was asked would cut off what the spiral reads. An
  // unconnected source has no region to ask for: the default stands.
  void getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args,
                            OFX::RegionOfInterestSetter& rois) override {
    if (!_srcClip->isConnected()) return;
    rois.setRegionOfInterest(*_srcClip, _srcClip->getRegionOfDefinition(args.time));
  }
  void setupAndProcess(RecurvaBase& processor, const OFX::RenderArguments& args);

  // Non-owning; set once by the constructor.
  OFX::Clip* _dstClip = nullptr;
  OFX::Clip* _srcClip = nullptr;
  OFX::ChoiceParam* _layeringParam = nullptr;
  OFX::IntParam* _spinParam = nullptr;
  OFX::DoubleParam* _radiusParam = nullptr;
  OFX::DoubleParam* _ratioParam = nullptr;
  OFX::Double2DParam* _centerParam = nullptr;
  OFX::Double2DParam* _positionParam = nullptr;
  OFX::DoubleParam* _zoomParam = nullptr;
  OFX::DoubleParam* _rotationParam = nullptr;
  OFX::DoubleParam* _evolutionParam = nullptr;
  OFX::IntParam* _minDepthParam = nullptr;
  OFX::IntParam* _maxDepthParam = nullptr;
};

// The processor follows the output clip's depth and components, not the images'.
void RecurvaPlugin::render(const OFX::RenderArguments& args) {
  const OFX::BitDepthEnum depth = _dstClip->getPixelDepth();
  const OFX::PixelComponentEnum components = _dstClip->getPixelComponents();
  if (components == OFX::ePixelComponentRGBA) {
    switch (depth) {
      case OFX::eBitDepthUByte: {
        Recurva<unsigned char, 4, 255> processor(*this);
        setupAndProcess(processor, args);
        return;
      }
      case OFX::eBitDepthUShort: {
        Recurva<unsigned short, 4, 65535> processor(*this);
        setupAndProcess(processor, args);
        return;
      }
      case OFX::eBitDepthFloat: {
        Recurva<float, 4, 1> processor(*this);
        setupAndProcess(processor, args);
        return;
      }
      default:
        OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    }
  } else {
    switch (depth) {
      case OFX::eBitDepthUByte: {
        Recurva<unsigned char, 1, 255> processor(*this);
        setupAndProcess(processor, args);
        return;
      }
      case OFX::eBitDepthUShort: {
        Recurva<unsigned short, 1, 65535> processor(*this);
        setupAndProcess(processor, args);
        return;
      }
      case OFX::eBitDepthFloat: {
        Recurva<float, 1, 1> processor(*this);
        setupAndProcess(processor, args);
        return;
      }
      default:
        OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    }
  }
}

void RecurvaPlugin::setupAndProcess(RecurvaBase& processor, const OFX::RenderArguments& args) {
  const double t = args.time;
  // Declared output first, so that the source is released first.
  std::unique_ptr<OFX::Image> dst(_dstClip->fetchImage(t));
  // There is nothing to render into.
  if (!dst) OFX::throwSuiteStatusException(kOfxStatFailed);
  const OFX::BitDepthEnum dstDepth = dst->getPixelDepth();
  const OFX::PixelComponentEnum dstComponents = dst->getPixelComponents();
  // The processor was chosen from the clip; an image of another layout would be written past
  // its rows.
  if (dstDepth != _dstClip->getPixelDepth() || dstComponents != _dstClip->getPixelComponents()) {
    throw 1;
  }
  std::unique_ptr<OFX::Image> src(_srcClip->fetchImage(t));
  if (src && (src->getPixelDepth() != dstDepth || src->getPixelComponents() != dstComponents)) {
    throw 1;
  }

  const LayeringEnum layering = static_cast<LayeringEnum>(_layeringParam->getValueAtTime(t));
  const int spin = _spinParam->getValueAtTime(t);
  const double radius = _radiusParam->getValueAtTime(t);
  const double ratio = _ratioParam->getValueAtTime(t);
  const OfxPointD center = _centerParam->getValueAtTime(t);
  const OfxPointD position = _positionParam->getValueAtTime(t);
  const double zoom = _zoomParam->getValueAtTime(t);
  const double rotation = _rotationParam->getValueAtTime(t);
  const double evolution = _evolutionParam->getValueAtTime(t);
  const int minDepth = _minDepthParam->getValueAtTime(t);
  const int maxDepth = _maxDepthParam->getValueAtTime(t);

  processor.setDstImg(dst.get());
  processor.setSrcImg(src.get());
  processor.setRenderWindow(args.renderWindow);
  processor.setRenderArguments(args);
  processor.setValues(layering, spin, radius, ratio, center, position, zoom, rotation, evolution,
                      minDepth, maxDepth);
  processor.process();
}

// ---------------------------------------------------------------------------------------------
// The factory and the description.

class RecurvaPluginFactory : public OFX::PluginFactoryHelper<RecurvaPluginFactory> {
 public:
  RecurvaPluginFactory(const std::string& identifier, unsigned int major, unsigned int minor)
      : OFX::PluginFactoryHelper<RecurvaPluginFactory>(identifier, major, minor) {}

  void load() override {}
  void unload() override {}
  void describe(OFX::ImageEffectDescriptor& desc) override;
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
    return new RecurvaPlugin(handle);
  }
};

void RecurvaPluginFactory::describe(OFX::ImageEffectDescriptor& desc) {
  desc.setLabels(kPluginName, kPluginName, kPluginName);
  desc.setPluginGrouping(kPluginGrouping);
  desc.addSupportedContext(OFX::eContextFilter);
  desc.addSupportedBitDepth(OFX::eBitDepthUByte);
  desc.addSupportedBitDepth(OFX::eBitDepthUShort);
  desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  desc.setSingleInstance(false);
  // The effect splits its render window itself.
  desc.setHostFrameThreading(false);
  desc.setSupportsMultiResolution(true);
  desc.setSupportsTiles(true);
  desc.setTemporalClipAccess(false);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
}

const char kDepthHint[] =
    "If the image seems to be clipped, try to change this, will impact performance if the "
    "difference between Max Depth and Min Depth is large";

// The same parameters for any context: the filter context is the only one offered.
void RecurvaPluginFactory::describeInContext(OFX::ImageEffectDescriptor& desc,
                                             OFX::ContextEnum /*context*/) {
  OFX::ClipDescriptor* srcClip = desc.defineClip(kClipSource);
  srcClip->addSupportedComponent(OFX::ePixelComponentRGBA);
  srcClip->addSupportedComponent(OFX::ePixelComponentAlpha);
  srcClip->setTemporalClipAccess(false);
  srcClip->setSupportsTiles(true);
  srcClip->setIsMask(false);

  OFX::ClipDescriptor* dstClip = desc.defineClip(kClipOutput);
  dstClip->addSupportedComponent(OFX::ePixelComponentRGBA);
  dstClip->addSupportedComponent(OFX::ePixelComponentAlpha);
  dstClip->setSupportsTiles(true);

  {
    OFX::ChoiceParamDescriptor* param = desc.defineChoiceParam(kParamLayering);
    param->setLabel("Layering");
    param->setHint("Where we puts the scaled version, on the back or on the front");
    // An option's index is its LayeringEnum value.
    assert(param->getNOptions() == eLayeringOnFront);
    param->appendOption("On Front", "The scaled version is on the front", "onFront");
    assert(param->getNOptions() == eLayeringOnBack);
    param->appendOption("On Back", "The scaled version is on the back", "onBack");
    param->setDefault(eLayeringOnFront);
  }
  {
    OFX::IntParamDescriptor* param = desc.defineIntParam(kParamSpin);
    param->setLabel("Spin");
    param->setHint("How many spin we need, 0: no spin, +: counter-clockwise, -: clockwise");
    param->setDefault(1);
    param->setDisplayRange(-10, 10);
  }
  {
    OFX::DoubleParamDescriptor* param = desc.defineDoubleParam(kParamRadius);
    param->setLabel("Radius");
    param->setHint("To control how big the image");
    param->setDefault(500.0);
    param->setDisplayRange(0.0, 1000.0);
    param->setDoubleType(OFX::eDoubleTypeX);
  }
  {
    OFX::DoubleParamDescriptor* param = desc.defineDoubleParam(kParamRatio);
    param->setLabel("Ratio");
    param->setHint(
        "How much the next generation is scaled, for example, 0.5 means the next generation is "
        "half from current");
    param->setDefault(0.5);
    param->setDisplayRange(0.0, 1.0);
    param->setDoubleType(OFX::eDoubleTypeScale);
  }
  {
    OFX::Double2DParamDescriptor* param = desc.defineDouble2DParam(kParamCenter);
    param->setLabel("Center");
    param->setHint("The location where the vanishing point is");
    param->setDoubleType(OFX::eDoubleTypeXYAbsolute);
  }
  {
    OFX::Double2DParamDescriptor* param = desc.defineDouble2DParam(kParamPosition);
    param->setLabel("Position");
    param->setHint("Where we need to put the vanishing point");
    param->setDoubleType(OFX::eDoubleTypeXYAbsolute);
  }
  {
    OFX::DoubleParamDescriptor* param = desc.defineDoubleParam(kParamZoom);
    param->setLabel("Zoom");
    param->setHint(
        "To zoom in / out the effects, 1 value represents zoom in to the next generation");
    param->setDefault(0.0);
    param->setDisplayRange(-10.0, 10.0);
    param->setDoubleType(OFX::eDoubleTypeScale);
  }
  {
    // Declared as an angle for hosts' widgets, but read in full turns.
    OFX::DoubleParamDescriptor* param = desc.defineDoubleParam(kParamRotation);
    param->setLabel("Rotation");
    param->setHint("To rotate the effect, 1 value represents 1 full rotation");
    param->setDefault(0.0);
    param->setDisplayRange(-1.0, 1.0);
    param->setDoubleType(OFX::eDoubleTypeAngle);
  }
  {
    OFX::DoubleParamDescriptor* param = desc.defineDoubleParam(kParamEvolution);
    param->setLabel("Evolution");
    param->setHint(
        "Like zooming but with the respect with the rotation, so it will perfectly loop, 1 value "
        "represents zooming and rotating to the next generation");
    param->setDefault(0.0);
    param->setDisplayRange(-10.0, 10.0);
    param->setDoubleType(OFX::eDoubleTypeScale);
  }
  {
    OFX::IntParamDescriptor* param = desc.defineIntParam(kParamMinDepth);
    param->setLabel("Min Depth");
    param->setHint(kDepthHint);
    param->setDefault(-2);
    param->setDisplayRange(-10, 10);
  }
  {
    OFX::IntParamDescriptor* param = desc.defineIntParam(kParamMaxDepth);
    param->setLabel("Max Depth");
    param->setHint(kDepthHint);
    param->setDefault(2);
    param->setDisplayRange(-10, 10);
  }
}

}  // namespace

// The one factory and its registration, built by static initialisation in this order.
static RecurvaPluginFactory p("com.velmoro.recurva", kPluginVersionMajor, kPluginVersionMinor);
static OFX::PluginFactories mypluginfactory_p(&p);
