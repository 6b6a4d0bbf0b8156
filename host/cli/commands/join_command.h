#ifndef RECURVA_CLI_JOIN_COMMAND_H
#define RECURVA_CLI_JOIN_COMMAND_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

// `recurva join FRAMES OUTPUT [--frames A-B]`: numbered image files, each taken as it is, into one
// video, through the same frame pipeline and video writer as `recurva render` (so the same
// defaults, the same temporary file renamed at the end, the same messages about ffmpeg). No
// plug-in is involved. Every frame must have the size and depth of the first; any fault names
// the frame and leaves no video.
namespace recurva::cli {

struct JoinOptions {
  std::vector<std::string> files;  // FRAMES (a frame-number pattern) and OUTPUT (a video)
  std::string frames;              // "A-B"; empty: the longest run of frames there
  double fps = 24.0;
  std::optional<int> quality;  // the encoder's CRF
  std::string codec;           // an ffmpeg encoder instead of the default
  bool quiet = false;
  bool force = false;  // replace a write-protected output
  // The memory the join may take ("4G", "512M"); unset: the default (see base/memory_budget.h).
  std::optional<std::string> maxMemory;
};

// Adds the subcommand and its options to `app`, filling `options`.
CLI::App* addJoinCommand(CLI::App& app, JoinOptions& options);

// Reads and streams the frames; returns the exit status. Throws CliError.
int runJoin(const JoinOptions& options);

}  // namespace recurva::cli

#endif
