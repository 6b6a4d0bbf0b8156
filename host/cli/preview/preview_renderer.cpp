/*
 * Renders one source picture through a loaded effect, and decides which pieces of work may run at
 * once. A render takes the source at its scale from a small cache, makes an effect instance of its
 * own, asks for a frame or a region of it, and gives back nothing when its abort flag was set
 * meanwhile. The memory figures separate what one render takes from what the renders share.
 * RenderGate weighs work against a count and a byte limit; its tickets carry the abort flag, and
 * release() takes back what they held.
 */
#include "preview_renderer.h"

#include <algorithm>
#include <cstring>

#include "base/cli_error.h"
#include "base/memory_budget.h"
#include "options/effect_notes.h"
#include "options/option_names.h"
#include "recurva/host/host_error.h"
#include "rendering/supersample.h"

namespace recurva::cli::preview {

namespace {

// Scales kept: the page's preview size, the source beside it, and one it is moving to.
constexpr std::size_t kKeptScales = 3;

// `image`, which covers `covers`, placed in `frame`: the pixels they share copied, the rest
// transparent black (zero in every channel), as the effect sees a source beyond its bounds.
Image placedIn(const Image& image, const PixelRect& covers, const PixelRect& frame) {
  Image placed(frame.width(), frame.height(), image.channels, image.depth);
  placed.tags = image.tags;
  // The second edges are exclusive: a picture over columns 20 to 150 and a frame over 0 to 100
  // share 20 to 100. With nothing shared, the blank frame is returned.
  const int x1 = std::max(covers.x1, frame.x1), x2 = std::min(covers.x2, frame.x2);
  const int y1 = std::max(covers.y1, frame.y1), y2 = std::min(covers.y2, frame.y2);
  if (x2 <= x1 || y2 <= y1) return placed;
  const std::size_t bytes = static_cast<std::size_t>(x2 - x1) * image.pixelBytes();
  for (int y = y1; y < y2; ++y) {
    // Each image counts from its own corner: in that example, column 20 of the frame is column 0
    // of the picture.
    std::memcpy(placed.row(y - frame.y1) + (x1 - frame.x1) * placed.pixelBytes(),
                image.row(y - covers.y1) + (x1 - covers.x1) * image.pixelBytes(), bytes);
  }
  return placed;
}

}  // namespace

PixelRect shownFrame(const FrameLayout& layout) { return layout.display; }

PreviewRenderer::PreviewRenderer(LoadedEffect& effect, SourceFile source)
    : _effect(effect), _file(std::move(source)) {}

// Kept in order of use, oldest first: after scales 1, 0.5 and 0.25, asking for 1 again moves it to
// the back, and a fourth scale then drops 0.5. The lock is held while a scale is made, so requests
// that arrive together for the same one make it once. A dropped source lives on while a render
// holds its pointer.
std::shared_ptr<const Source> PreviewRenderer::sourceAt(double scale) {
  std::lock_guard lock(_sourcesMutex);
  for (auto kept = _sources.begin(); kept != _sources.end(); ++kept) {
    if (kept->first == scale) {
      auto found = std::move(*kept);
      _sources.erase(kept);
      _sources.push_back(found);
      return found.second;
    }
  }
  auto source = std::make_shared<const Source>(sourceAtScale(_file, scale, false));
  if (_sources.size() == kKeptScales) _sources.erase(_sources.begin());
  _sources.emplace_back(scale, source);
  return source;
}

// A picture that needs no cutting is returned through a pointer that shares ownership of the whole
// Source, so it stays valid after the cache drops that scale.
std::shared_ptr<const Image> PreviewRenderer::shownSourceAt(double scale,
                                                            const std::optional<Region>& region) {
  const std::shared_ptr<const Source> source = sourceAt(scale);
  const PixelRect frame = shownFrame(source->layout);
  PixelRect part = frame;
  if (region) {
    // Counted from the frame's top-left, rows downward.
    checkRegionWithin(*region, frame.width(), frame.height());
    part.x1 = frame.x1 + region->x;
    part.x2 = part.x1 + region->width;
    // Rows count upward here and the region's downward: in a frame of rows 0 to 540, a region at y
    // 40 of height 100 covers rows 400 to 500.
    part.y2 = frame.y2 - region->y;
    part.y1 = part.y2 - region->height;
  }
  // Most files' pictures are the frame already: shown whole as they are, not copied.
  if (source->layout.data == part) return {source, &source->image};
  return std::make_shared<const Image>(placedIn(source->image, source->layout.data, part));
}

std::optional<Image> PreviewRenderer::render(const RenderQuery& query,
                                             const std::atomic<bool>* abort,
                                             std::vector<std::string>* notes, Coverage coverage) {
  const std::shared_ptr<const Source> source = sourceAt(query.scale);
  const PixelRect covered =
      coverage == Coverage::kShown ? shownFrame(source->layout) : source->layout.render;
  // Checked before an instance is made, and against the frame that `coverage` chose, since the
  // region counts from that frame's corner.
  if (query.region) checkRegionWithin(*query.region, covered.width(), covered.height());
  InstanceSetup setup;
  setup.scale = query.scale;
  // A loop of 0 means no loop, which still needs one frame.
  setup.frameCount = query.loop > 0 ? query.loop : 1;
  setup.loop = query.loop;

  // Instances are made and destroyed one at a time, also when a render throws.
  const auto destroy = [this](host::Instance* instance) {
    std::lock_guard lock(_instancesMutex);
    delete instance;
  };
  std::unique_ptr<host::Instance, decltype(destroy)> instance(nullptr, destroy);
  {
    std::lock_guard lock(_instancesMutex);
    // release() passes the instance to the pointer whose deleter takes the lock. The lock ends
    // with this block, so renders themselves can overlap.
    instance.reset(makeInstance(_effect, *source, setup, query.values).release());
  }
  if (notes != nullptr) {
    const auto optionOf = [&query](const std::string& name) {
      // A note names the option as the request gave it; a parameter the request left out gets a
      // name made from its own.
      for (const EffectOptions::Given& value : query.values) {
        if (value.param->name == name) return value.option;
      }
      return "--" + kebabCase(name);
    };
    *notes = emptyFrameNotes(*instance, {query.time}, optionOf);
  }
  // The request `recurva render` makes for that frame, for the part of its render window that
  // is covered (the pixels of a part are those of the whole); a region only asks for fewer of
  // them (OpenFX counts rows upward, the region downward from the top).
  host::RenderRequest request;
  request.time = query.time;
  request.window = {covered.x1, covered.y1, covered.x2, covered.y2};
  if (query.region) {
    const Region& region = *query.region;
    // The far edges are derived from the near ones just moved, so each pair must stay in this
    // order.
    request.window.x1 += region.x;
    request.window.x2 = request.window.x1 + region.width;
    request.window.y2 -= region.y;
    request.window.y1 = request.window.y2 - region.height;
  }
  request.renderScale = {query.scale, query.scale};
  request.pixelAspectRatio = source->pixelAspectRatio;
  request.sequentialRender = query.loop > 0;
  request.abortFlag = abort;
  const auto overtaken = [abort] { return abort != nullptr && abort->load(); };

  Supersampler supersampler(*instance, query.samplesPerSide, {query.time});
  const host::Image& rendered = supersampler.render(request, [&]() -> const host::Image& {
    const OfxStatus status = instance->render(request);
    // A failing status after an abort is no error: the frame is dropped below.
    if (status != kOfxStatOK && !overtaken()) {
      throw failure("the plug-in failed to render: " + host::statusName(status));
    }
    return instance->outputImage();
  });
  // Tested even after a good status, since an aborted frame may be incomplete.
  if (overtaken()) return std::nullopt;
  return fromHostImage(rendered);
}

// Works from the file's windows and the scale, without making the scaled source, so the cost can
// be known before any rendering. The choice of frame and the region check repeat those of render()
// and must change with them.
std::uint64_t PreviewRenderer::renderOwnBytes(const RenderQuery& query, Coverage coverage) const {
  const FrameLayout layout = layoutOf(_file.windows, query.scale);
  const PixelRect covered = coverage == Coverage::kShown ? shownFrame(layout) : layout.render;
  if (query.region) checkRegionWithin(*query.region, covered.width(), covered.height());
  ImageHeader header;
  header.windows = _file.windows;
  header.channels = 4;
  RenderShape shape;
  shape.scale = query.scale;
  shape.samplesPerSide = query.samplesPerSide;
  // The output is what render() asks of the host.
  shape.partWidth = query.region ? query.region->width : covered.width();
  shape.partHeight = query.region ? query.region->height : covered.height();
  return cli::renderOwnBytes(header, _file.image.depth, shape);
}

std::uint64_t PreviewRenderer::sharedBytes() const {
  const Image& picture = _file.image;
  // Widened before multiplying, so that a large picture does not overflow int.
  return addBytes(multiplyBytes(multiplyBytes(static_cast<std::uint64_t>(picture.width),
                                              static_cast<std::uint64_t>(picture.height)),
                                picture.pixelBytes()),
                  kLibraryBytes);
}

std::uint64_t PreviewRenderer::renderMemory(const MemoryBudget& budget) const {
  const std::uint64_t shared = sharedBytes();
  // Compared first because the unsigned subtraction would wrap; 0 means the shared part takes the
  // whole budget.
  return budget.bytes > shared ? budget.bytes - shared : 0;
}

// A view's newer request aborts its previous render, even if the newer one is then refused. A
// request that arrives late, such as sequence 4 after 5, is still admitted, but with its abort
// flag already set. Without a view or a sequence number, nothing counts as late.
std::unique_ptr<RenderGate::Ticket> RenderGate::admit(const std::string& view, long long sequence,
                                                      std::uint64_t bytes, Refusal* refusal) {
  std::lock_guard lock(_mutex);
  const auto older = view.empty() ? _latestOfView.end() : _latestOfView.find(view);
  const bool overtaken = older != _latestOfView.end() && sequence != kNoSequence &&
                         older->second.sequence != kNoSequence && sequence < older->second.sequence;
  if (older != _latestOfView.end() && !overtaken) older->second.abort->store(true);
  // The first reason that holds is reported. With 4 GB in all, 3 reserved and a render slot free,
  // 5 GB is kTooLarge, which waiting cannot cure, and 2 GB is kMemory. Admitting only what fits
  // keeps _reserved within _memory, so the subtraction cannot wrap.
  const Refusal why = _stopped                      ? Refusal::kStopped
                      : bytes > _memory             ? Refusal::kTooLarge
                      : _running >= _limit          ? Refusal::kCount
                      : bytes > _memory - _reserved ? Refusal::kMemory
                                                    : Refusal::kNone;
  if (refusal != nullptr) *refusal = why;
  if (why != Refusal::kNone) return nullptr;
  ++_running;
  _reserved += bytes;
  auto abort = std::make_shared<std::atomic<bool>>(overtaken);
  _abortOfRunning.push_back(abort);
  // A late request does not become the view's latest, and its ticket names no view, so the newer
  // entry stays.
  if (!view.empty() && !overtaken) _latestOfView[view] = {abort, sequence};
  auto ticket = std::make_unique<Ticket>(*this, overtaken ? std::string() : view, abort);
  ticket->_bytes = bytes;
  return ticket;
}

// Holds memory for work that is not a render: it takes no place in the count, and stopAll() does
// not set its flag.
std::unique_ptr<RenderGate::Ticket> RenderGate::reserve(std::uint64_t bytes, Refusal* refusal) {
  std::lock_guard lock(_mutex);
  const Refusal why = _stopped                      ? Refusal::kStopped
                      : bytes > _memory             ? Refusal::kTooLarge
                      : bytes > _memory - _reserved ? Refusal::kMemory
                                                    : Refusal::kNone;
  if (refusal != nullptr) *refusal = why;
  if (why != Refusal::kNone) return nullptr;
  _reserved += bytes;
  auto ticket =
      std::make_unique<Ticket>(*this, std::string(), std::make_shared<std::atomic<bool>>(false));
  ticket->_bytes = bytes;
  ticket->_render = false;
  return ticket;
}

void RenderGate::release(const Ticket& ticket) {
  std::lock_guard lock(_mutex);
  _reserved -= ticket._bytes;
  if (!ticket._render) return;
  --_running;
  _abortOfRunning.erase(std::find(_abortOfRunning.begin(), _abortOfRunning.end(), ticket._abort));
  if (!ticket._view.empty()) {
    const auto latest = _latestOfView.find(ticket._view);
    // A newer render may have taken the view's entry by now; the flag tells whose it is.
    if (latest != _latestOfView.end() && latest->second.abort == ticket._abort) {
      _latestOfView.erase(latest);
    }
  }
}

// Later requests are refused and running renders are told to stop; this does not wait for them,
// and their tickets are still released as usual.
void RenderGate::stopAll() {
  std::lock_guard lock(_mutex);
  _stopped = true;
  for (const auto& abort : _abortOfRunning) abort->store(true);
}

}  // namespace recurva::cli::preview
