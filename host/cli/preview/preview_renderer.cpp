/*
 * Renders pictures for the server's threads and decides how many renders run together. A render
 * takes the source at its scale from a small cache, builds an instance of its own, renders without
 * holding a lock and hands back the output image. The gate gives out tickets whose abort flag goes
 * into that render, so admitting a newer render of a view can stop the older one.
 */
#include "preview_renderer.h"

#include "cli_error.h"
#include "recurva/host/host_error.h"

namespace recurva::cli::preview {

namespace {

// Scales kept: the page's preview size, the source beside it, and one it is moving to.
constexpr std::size_t kKeptScales = 3;

}  // namespace

PreviewRenderer::PreviewRenderer(LoadedEffect& effect, SourceFile source)
    : _effect(effect), _file(std::move(source)) {}

// Keeps the scales in order of use. With 0.5, 1 and 0.25 kept, asking for 0.5 moves it to the end,
// and a new 0.75 then drops 1. A dropped source lives on while a render still holds its pointer.
// The lock covers the scaling too, so two requests for one new scale do the work once.
std::shared_ptr<const Source> PreviewRenderer::sourceAt(double scale) {
  std::lock_guard lock(_sourcesMutex);
  for (auto kept = _sources.begin(); kept != _sources.end(); ++kept) {
    if (kept->first == scale) {
      // Moved out first, since erase() invalidates the iterator.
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

std::optional<Image> PreviewRenderer::render(const RenderQuery& query,
                                             const std::atomic<bool>* abort) {
  const std::shared_ptr<const Source> source = sourceAt(query.scale);
  InstanceSetup setup;
  setup.scale = query.scale;
  setup.frameCount = query.loop > 0 ? query.loop : 1;
  setup.loop = query.loop;

  std::unique_ptr<host::Instance> instance;
  {
    std::lock_guard lock(_instancesMutex);
    instance = makeInstance(_effect, *source, setup, query.values);
  }
  // The request `recurva render` makes for that frame.
  host::RenderRequest request;
  request.time = query.time;
  request.window = OfxRectI{0, 0, source->image.width, source->image.height};
  request.renderScale = {query.scale, query.scale};
  request.pixelAspectRatio = source->pixelAspectRatio;
  request.sequentialRender = query.loop > 0;
  request.abortFlag = abort;
  const OfxStatus status = instance->render(request);

  std::optional<Image> picture;
  // Checked before the status, so whatever a stopped render returns is not reported as a plug-in
  // failure.
  if (abort == nullptr || !abort->load()) {
    if (status != kOfxStatOK) {
      throw failure("the plug-in failed to render: " + host::statusName(status));
    }
    // In the depth the plug-in's clip preferences chose, which may not be the source's.
    picture = fromHostImage(instance->outputImage());
  }
  std::lock_guard lock(_instancesMutex);
  // The lock is declared later than `instance` and would be released first; the explicit reset
  // destroys the instance while the mutex is held.
  instance.reset();
  return picture;
}

std::unique_ptr<RenderGate::Ticket> RenderGate::admit(const std::string& view) {
  std::lock_guard lock(_mutex);
  if (!view.empty()) {
    // The older render is told to stop before the limit is looked at, so this happens even when
    // the new one gets no ticket.
    const auto older = _latestOfView.find(view);
    if (older != _latestOfView.end()) older->second->store(true);
  }
  if (_running >= _limit) return nullptr;
  ++_running;
  auto abort = std::make_shared<std::atomic<bool>>(false);
  if (!view.empty()) _latestOfView[view] = abort;
  return std::make_unique<Ticket>(*this, view, abort);
}

void RenderGate::release(const Ticket& ticket) {
  std::lock_guard lock(_mutex);
  --_running;
  if (!ticket._view.empty()) {
    const auto latest = _latestOfView.find(ticket._view);
    // A newer render may have replaced the entry by now; comparing the flags keeps an overtaken
    // ticket from erasing its successor's.
    if (latest != _latestOfView.end() && latest->second == ticket._abort) {
      _latestOfView.erase(latest);
    }
  }
}

}  // namespace recurva::cli::preview
