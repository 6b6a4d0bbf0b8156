#ifndef RECURVA_CLI_RENDER_COMMAND_H
#define RECURVA_CLI_RENDER_COMMAND_H

#include <optional>
#include <string>
#include <vector>

#include "options/effect_options.h"
#include "plugin/effect_loader.h"

// `recurva render INPUT OUTPUT` (or `--test-card OUTPUT`): reads the source, hands it to
// the effect through the host library with the parameter values and keys of the command line,
// and writes each frame. Everything that can be checked without rendering is checked first, so
// a bad option or an output that cannot be written costs no render.
namespace recurva::cli {

struct RenderOptions {
  std::vector<std::string> files;  // INPUT OUTPUT, or OUTPUT alone with testCard
  bool testCard = false;           // the built-in test card is the source
  std::string depth;               // "8", "16", "float"; empty: the input's own
  bool alpha = false;
  double scale = 1.0;
  unsigned threads = 0;
  // Values as stored: no colour conversion on the way out, alpha neither divided out nor in.
  bool keepValues = false;
  bool quiet = false;
  std::string frames;  // "A-B"; empty: one frame
  int loop = 0;        // frames of an evolution loop; 0: none

  // Samples per side of each pixel, as given; empty: 1.
  std::string supersample;
  // Leave the frames whose file already reads as a whole image.
  bool skipExisting = false;
  // Replace outputs this user may not write (write-protected files) instead of refusing.
  bool force = false;
  // Check the options and the files' names as a render would, then stop: nothing rendered.
  bool check = false;
  // How frames are written.
  std::string compression;  // image files: "fast" or "best"; empty: fast
  double fps = 24.0;        // video outputs
  bool fpsGiven = false;
  std::optional<int> quality;  // video outputs: the encoder's CRF
  std::string codec;           // video outputs: an ffmpeg encoder instead of the default
  // The memory the render may take ("4G", "512M"); unset: the default (see base/memory_budget.h).
  std::optional<std::string> maxMemory;
};

// More frames than anyone renders in one go: a range this long is a typing mistake, and the
// plan would hold a file name for each.
constexpr int kMostFrames = 1000000;

// The time of a still: the render when neither --frames nor --loop is given.
constexpr int kStillFrame = 0;

// Renders and writes; returns the exit status. Throws CliError.
int runRender(const RenderOptions& options, const std::vector<EffectOptions::Given>& values,
              LoadedEffect& effect);

}  // namespace recurva::cli

#endif
