#ifndef RECURVA_CLI_STILL_IN_STRIPS_H
#define RECURVA_CLI_STILL_IN_STRIPS_H

#include <functional>
#include <memory>

#include "base/cpu_slots.h"
#include "image_file_writer.h"
#include "ofxCore.h"
#include "recurva/host/image.h"

// A still into OpenEXR is written while it renders: the render window is rendered in strips of
// rows, top first, and each strip is converted and handed to the file on a thread of its own
// while the next one renders. OpenEXR's encoder keeps only part of the CPUs busy; the render
// uses the rest. (TIFF's does not gain: OpenImageIO compresses in parallel only the strips of
// one call, and is given the whole picture at once.) The file is the one the whole frame would
// make. A picture that would lose an opaque alpha is begun without it; when a later strip holds
// a translucent pixel, that file is dropped and the whole frame, put together from the strips,
// is written as one.
namespace recurva::cli {

struct StillInStrips {
  OfxRectI window;  // the render window
  // Renders rows [strip.y1, strip.y2) of the window, as wide as it; called in order, holding
  // every CPU slot. Throws CliError.
  std::function<std::shared_ptr<const host::Image>(const OfxRectI& strip)> render;
  // Called once the file is complete.
  std::function<void()> written;
};

// Rows in each strip of a window `height` rows high (the last may have fewer).
int stripRows(int height);

// Renders and writes the still (frame 0 of `writer`, for which writer.takesStrips()).
void writeStillInStrips(const StillInStrips& still, ImageFileWriter& writer, CpuSlots& slots);

}  // namespace recurva::cli

#endif
