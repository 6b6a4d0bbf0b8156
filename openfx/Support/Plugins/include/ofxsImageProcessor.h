#ifndef OFXS_IMAGE_PROCESSOR_H
#define OFXS_IMAGE_PROCESSOR_H
// The base of a pixel processor: it owns the destination image pointer and the render window
// (pixels, x1 and y1 inclusive, x2 and y2 exclusive), cuts the window into bands of whole rows
// and runs one band per host thread. A derived class supplies the band work,
// multiThreadProcessImages, which polls the effect's abort flag once per row.

#include <algorithm>
#include <cstdint>

#include "ofxCore.h"
#include "ofxsEffectInstance.h"
#include "ofxsImage.h"
#include "ofxsMultiThread.h"

namespace OFX {

// Threads for a window: B = min(width, 4096) * height / 4096 (64-bit, so no window can
// overflow it), then max(1, min(B, nCPUs)). No thread gets less than one row or, in windows
// narrower than 4096 pixels, less than one 4096-pixel block on average.
inline unsigned int processorThreadCount(const OfxRectI& window, unsigned int nCPUs) {
  const std::int64_t width = static_cast<std::int64_t>(window.x2) - window.x1;
  const std::int64_t height = static_cast<std::int64_t>(window.y2) - window.y1;
  if (width <= 0 || height <= 0) return 1;
  const std::int64_t blocks = std::min<std::int64_t>(width, 4096) * height / 4096;
  const std::uint64_t threads = std::min<std::uint64_t>(static_cast<std::uint64_t>(blocks), nCPUs);
  return static_cast<unsigned int>(std::max<std::uint64_t>(1, threads));
}

// The rows of band threadIndex out of nThreads: the window with y1 and y2 replaced; false for
// an empty band.
inline bool processorBand(const OfxRectI& window, unsigned int threadIndex, unsigned int nThreads,
                          OfxRectI* band) {
  int y1 = 0, y2 = 0;
  MultiThread::getThreadRange(threadIndex, nThreads, window.y1, window.y2, &y1, &y2);
  if (y1 >= y2) return false;
  *band = window;
  band->y1 = y1;
  band->y2 = y2;
  return true;
}

class ImageProcessor : public MultiThread::Processor {
 public:
  explicit ImageProcessor(ImageEffect& effect) : _effect(effect) {}

  void setDstImg(Image* img) { _dstImg = img; }
  void setRenderWindow(OfxRectI rect) { _renderWindow = rect; }

  // Band threadIndex of nThreads, handed to multiThreadProcessImages unless empty.
  void multiThreadFunction(unsigned int threadIndex, unsigned int nThreads) override {
    OfxRectI band;
    if (processorBand(_renderWindow, threadIndex, nThreads, &band)) {
      multiThreadProcessImages(band);
    }
  }

  // Called before the bands run; default: nothing.
  virtual void preProcess() {}

  // Renders procWindow (destination pixels), rows in [y1, y2).
  virtual void multiThreadProcessImages(OfxRectI procWindow) = 0;

  // Called after the bands ran; default: nothing.
  virtual void postProcess() {}

  // Renders the window. Without a destination image, with an empty window or one not inside
  // the destination's bounds it does nothing at all. A host thread failure throws and skips
  // postProcess.
  virtual void process() {
    if (!_dstImg) return;
    const OfxRectI b = _dstImg->getBounds();
    const OfxRectI& w = _renderWindow;
    if (w.x1 < b.x1 || w.x2 > b.x2 || w.y1 < b.y1 || w.y2 > b.y2) return;
    if (w.x1 >= w.x2 || w.y1 >= w.y2) return;
    preProcess();
    multiThread(processorThreadCount(w, MultiThread::getNumCPUs()));
    postProcess();
  }

 protected:
  ImageEffect& _effect;
  Image* _dstImg = nullptr;
  OfxRectI _renderWindow = {0, 0, 0, 0};
};

}  // namespace OFX

#endif
