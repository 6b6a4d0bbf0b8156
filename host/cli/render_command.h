#ifndef RECURVA_CLI_RENDER_COMMAND_H
#define RECURVA_CLI_RENDER_COMMAND_H

#include <optional>
#include <string>
#include <vector>

#include "effect_loader.h"
#include "effect_options.h"

// `recurva render [INPUT] OUTPUT`: reads the source (the test card without INPUT), hands it to
// the effect through the host library with the parameter values and keys of the command line,
// and writes each frame. Everything that can be checked without rendering is checked first, so
// a bad option or an output that cannot be written costs no render.
namespace recurva::cli {

struct RenderOptions {
  std::vector<std::string> files;  // [INPUT] OUTPUT
  std::string depth;               // "8", "16", "float"; empty: the input's own
  bool alpha = false;
  double scale = 1.0;
  unsigned threads = 0;
  bool quiet = false;
  std::string frames;  // "A-B"; empty: one frame
  int loop = 0;        // frames of an evolution loop; 0: none

  // How frames are written.
  std::string compression;  // image files: "fast" or "best"; empty: fast
  double fps = 24.0;        // video outputs
  bool fpsGiven = false;
  std::optional<int> quality;  // video outputs: the encoder's CRF
  std::string codec;           // video outputs: an ffmpeg encoder instead of the default
};

// The time of a still: the render when neither --frames nor --loop is given.
constexpr int kStillFrame = 0;

// The name of the parameter --loop turns from 0 to 1.
constexpr const char* kLoopParam = "evolution";

// Renders and writes; returns the exit status. Throws CliError.
int runRender(const RenderOptions& options, const std::vector<EffectOptions::Given>& values,
              LoadedEffect& effect);

}  // namespace recurva::cli

#endif
