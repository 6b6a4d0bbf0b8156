#include "still_in_strips.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/row_bands.h"
#include "base/safe_write.h"

namespace recurva::cli {

namespace {

// OpenEXR compresses blocks of 16 rows, those of one call on its own threads. Measured on a
// 3840 x 2160 float still on 15 CPUs: 192 rows a strip took 0.85 times as long as the whole
// picture at once, 64 rows 1.21 times, 1080 rows 1.0.
constexpr int kStripRows = 192;

// The strips on their way from the render to the file's thread: at most one waiting, so that a
// render ahead of a slower file waits instead of piling strips up.
class StripQueue {
 public:
  // Thrown on the file's thread by take() when the render failed: the file is dropped.
  struct Abandoned {};

  // False when the file's thread takes no more (it failed, or wants the whole frame).
  bool put(std::shared_ptr<const host::Image> strip) {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return !_waiting || _closed; });
    if (_closed) return false;
    _waiting = std::move(strip);
    _changed.notify_all();
    return true;
  }

  // The next strip, null after the last. Waits at an interruption point, so that an interrupt
  // need not wait for a render to end.
  std::shared_ptr<const host::Image> take() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      if (_abandoned) throw Abandoned{};
      if (_waiting) {
        std::shared_ptr<const host::Image> strip = std::move(_waiting);
        _waiting.reset();
        _changed.notify_all();
        return strip;
      }
      if (_ended) return nullptr;
      _changed.wait_for(lock, std::chrono::milliseconds(20));
      lock.unlock();
      interruptionPoint();
      lock.lock();
    }
  }

  void end() {
    change([&] { _ended = true; });
  }
  void abandon() {
    change([&] { _abandoned = true; });
  }
  void close() {
    change([&] { _closed = true; });
  }
  bool closed() {
    const std::lock_guard<std::mutex> lock(_mutex);
    return _closed;
  }

 private:
  template <typename Change>
  void change(Change change) {
    const std::lock_guard<std::mutex> lock(_mutex);
    change();
    _changed.notify_all();
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  std::shared_ptr<const host::Image> _waiting;
  bool _ended = false;      // no strip comes after the one waiting
  bool _abandoned = false;  // the render failed
  bool _closed = false;     // the file's thread takes no more
};

// The strips of the window, top first.
std::vector<OfxRectI> stripsOf(const OfxRectI& window) {
  const int rows = stripRows(window.y2 - window.y1);
  std::vector<OfxRectI> strips;
  for (int top = window.y2; top > window.y1; top -= std::min(rows, top - window.y1)) {
    strips.push_back({window.x1, std::max(window.y1, top - rows), window.x2, top});
  }
  return strips;
}

// The frame put together from its strips, as one render of the window would have made it.
host::Image wholeFrame(const OfxRectI& window,
                       const std::vector<std::shared_ptr<const host::Image>>& strips, int threads) {
  const host::Image& first = *strips.front();
  host::ImageLayout layout;
  layout.cleared = false;  // every row is copied in
  host::Image frame(first.depth(), first.components(), window, layout);
  frame.renderScale = first.renderScale;
  frame.pixelAspectRatio = first.pixelAspectRatio;
  frame.field = first.field;
  frame.premultiplication = first.premultiplication;
  const std::size_t rowBytes = static_cast<std::size_t>(window.x2 - window.x1) *
                               static_cast<std::size_t>(first.bytesPerPixel());
  auto* frameBottom = static_cast<unsigned char*>(frame.data());
  for (const std::shared_ptr<const host::Image>& strip : strips) {
    const OfxRectI b = strip->bounds();
    const auto* stripBottom = static_cast<const unsigned char*>(strip->data());
    forEachRowBand(b.y2 - b.y1, threads, [&](int begin, int end) {
      for (int row = begin; row < end; ++row) {
        const std::ptrdiff_t y = b.y1 + row - window.y1;
        std::memcpy(frameBottom + y * frame.rowBytes(), stripBottom + row * strip->rowBytes(),
                    rowBytes);
      }
    });
  }
  return frame;
}

}  // namespace

int stripRows(int height) { return std::min(std::max(height, 1), kStripRows); }

void writeStillInStrips(const StillInStrips& still, ImageFileWriter& writer, CpuSlots& slots) {
  const int threads = static_cast<int>(slots.count());
  const std::vector<OfxRectI> strips = stripsOf(still.window);
  // Kept for the whole frame only where the file may yet be dropped.
  const bool mayWantWhole = writer.mayDropAlpha();
  std::vector<std::shared_ptr<const host::Image>> kept;
  StripQueue queue;
  bool wantsWhole = false;
  std::exception_ptr fileFailure;
  std::thread file([&] {
    try {
      wantsWhole = !writer.encodeStrips(
          0, [&] { return queue.take(); }, slots, threads);
    } catch (const StripQueue::Abandoned&) {
    } catch (...) {
      fileFailure = std::current_exception();
    }
    queue.close();
  });
  std::size_t rendered = 0;
  try {
    for (; rendered < strips.size() && !queue.closed(); ++rendered) {
      std::shared_ptr<const host::Image> strip;
      {
        const AllSlots cpus(slots);
        strip = still.render(strips[rendered]);
      }
      if (mayWantWhole) kept.push_back(strip);
      if (!queue.put(std::move(strip))) {
        ++rendered;
        break;
      }
    }
    queue.end();
  } catch (...) {
    queue.abandon();
    file.join();
    throw;
  }
  file.join();
  if (fileFailure) std::rethrow_exception(fileFailure);
  if (wantsWhole) {
    for (; rendered < strips.size(); ++rendered) {
      const AllSlots cpus(slots);
      kept.push_back(still.render(strips[rendered]));
    }
    const host::Image frame = wholeFrame(still.window, kept, threads);
    kept.clear();
    writer.encodeOnThreads(0, frame, slots, threads);
  }
  still.written();
}

}  // namespace recurva::cli
