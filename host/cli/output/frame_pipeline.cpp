#include "frame_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace recurva::cli {

PipelineShape choosePipelineShape(unsigned cpus, std::size_t frameBytes) {
  const std::size_t byMemory = kPipelineMemory / std::max<std::size_t>(1, 2 * frameBytes);
  PipelineShape shape;
  shape.framesInFlight = static_cast<unsigned>(
      std::max<std::size_t>(2, std::min<std::size_t>(std::size_t(cpus) + 1, byMemory)));
  shape.writers = std::max(1u, std::min(cpus, shape.framesInFlight));
  return shape;
}

namespace {

struct RenderedFrame {
  int index;
  std::shared_ptr<const host::Image> image;
};

class Pipeline {
 public:
  Pipeline(const FrameSource& frames, FrameWriter& writer, CpuSlots& slots,
           const PipelineShape& shape)
      : _frames(frames), _writer(writer), _slots(slots), _shape(shape) {}

  void run() {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < _shape.writers; ++i) workers.emplace_back([this] { work(); });
    std::vector<std::thread> lanes;
    for (int i = 1; i < _frames.concurrentRenders; ++i) {
      lanes.emplace_back([this] { renderFrames(); });
    }
    renderFrames();
    for (std::thread& lane : lanes) lane.join();
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      _rendered = true;
    }
    _changed.notify_all();
    for (std::thread& worker : workers) worker.join();
    if (_failure) std::rethrow_exception(_failure);
    _writer.finish();
  }

 private:
  // Takes the next frame to render while there is one and a place for it, renders it and queues
  // it for the workers. A frame being rendered holds its place in flight.
  void renderFrames() {
    try {
      for (;;) {
        int index = 0;
        {
          std::unique_lock<std::mutex> lock(_mutex);
          _changed.wait(lock,
                        [&] { return _stopped || _inFlight + _rendering < _shape.framesInFlight; });
          if (_stopped || _nextToRender >= _frames.count) return;
          index = _nextToRender++;
          ++_rendering;
        }
        std::shared_ptr<const host::Image> image;
        try {
          const AllSlots cpus(_slots);
          image = _frames.render(index);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(_mutex);
          --_rendering;
          throw;
        }
        {
          const std::lock_guard<std::mutex> lock(_mutex);
          --_rendering;
          _queue.emplace(index, std::move(image));
          ++_inFlight;
        }
        _changed.notify_all();
      }
    } catch (...) {
      stop(std::current_exception());
    }
  }

  void stop(std::exception_ptr failure) {
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      if (!_failure) _failure = failure;
      _stopped = true;
    }
    _changed.notify_all();
  }

  // The CPUs' share of a frame taken for encoding (the lock held): when fewer frames than CPUs
  // are in flight (a still, the last frames of a run) each is encoded on several threads; a
  // render still to come counts as a frame, for it takes every CPU.
  int encodingThreads() const {
    const bool renderToCome = _rendering > 0 || _nextToRender < _frames.count;
    const std::size_t renders = _rendered ? 0 : std::max<std::size_t>(_rendering, renderToCome);
    const std::size_t frames = _encoding + 1 + _queue.size() + renders;
    return static_cast<int>(std::max<std::size_t>(1, _slots.count() / frames));
  }

  void work() {
    for (;;) {
      RenderedFrame frame;
      int threads = 1;
      {
        std::unique_lock<std::mutex> lock(_mutex);
        // Frames are taken in their order, also when renders at once end out of it: a frame
        // that fails to be written then stops the run only once every frame before it is being
        // written, and those end whole.
        const auto nextReady = [&] {
          return !_queue.empty() && _queue.begin()->first == _nextToEncode;
        };
        _changed.wait(lock,
                      [&] { return _stopped || nextReady() || (_rendered && _queue.empty()); });
        if (_stopped || !nextReady()) return;
        frame = {_queue.begin()->first, std::move(_queue.begin()->second)};
        _queue.erase(_queue.begin());
        ++_nextToEncode;
        threads = encodingThreads();
        ++_encoding;
      }
      try {
        std::unique_ptr<EncodedFrame> encoded =
            threads > 1 ? _writer.encodeOnThreads(frame.index, *frame.image, _slots, threads)
                        : _writer.encode(frame.index, *frame.image, _slots);
        frame.image.reset();
        std::unique_lock<std::mutex> lock(_mutex);
        --_encoding;
        _encoded[frame.index] = std::move(encoded);
        // Whoever finds the next frame ready delivers it and those after it, one thread at a
        // time, outside the lock (a video's pipe may block); the others go on encoding.
        while (!_stopped && !_delivering && _encoded.count(_nextToDeliver) != 0) {
          _delivering = true;
          const int index = _nextToDeliver;
          std::unique_ptr<EncodedFrame> next = std::move(_encoded[index]);
          _encoded.erase(index);
          lock.unlock();
          try {
            _writer.deliver(index, std::move(next));
            if (_frames.written) _frames.written(index);
          } catch (...) {
            lock.lock();
            _delivering = false;
            throw;
          }
          lock.lock();
          _delivering = false;
          ++_nextToDeliver;
          --_inFlight;
          // A place is free: the render waiting for one need not wait for the frames after it.
          _changed.notify_all();
        }
        lock.unlock();
        _changed.notify_all();
      } catch (...) {
        stop(std::current_exception());
        return;
      }
    }
  }

  const FrameSource& _frames;
  FrameWriter& _writer;
  CpuSlots& _slots;
  const PipelineShape _shape;

  std::mutex _mutex;
  std::condition_variable _changed;
  std::map<int, std::shared_ptr<const host::Image>> _queue;  // rendered, by frame
  int _nextToEncode = 0;
  unsigned _inFlight = 0;     // rendered, not yet delivered
  unsigned _rendering = 0;    // being rendered
  std::size_t _encoding = 0;  // frames taken by a worker, not yet encoded
  int _nextToRender = 0;
  std::map<int, std::unique_ptr<EncodedFrame>> _encoded;  // waiting for their turn
  int _nextToDeliver = 0;
  bool _delivering = false;
  bool _rendered = false;
  bool _stopped = false;
  std::exception_ptr _failure;
};

}  // namespace

void runFramePipeline(const FrameSource& frames, FrameWriter& writer, CpuSlots& slots,
                      const PipelineShape& shape) {
  Pipeline(frames, writer, slots, shape).run();
}

}  // namespace recurva::cli
