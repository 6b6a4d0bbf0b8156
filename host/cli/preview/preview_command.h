#ifndef RECURVA_CLI_PREVIEW_PREVIEW_COMMAND_H
#define RECURVA_CLI_PREVIEW_PREVIEW_COMMAND_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/info.h"
#include "plugin/effect_loader.h"

// `recurva preview [INPUT]`: a live page in the browser that renders the effect through the
// host library as its controls move. The source is read before the server starts, so a picture
// that cannot be read stops it at once; then one line with the address goes to stdout and the
// server runs until SIGINT or SIGTERM.
namespace recurva::cli {

struct PreviewOptions {
  std::vector<std::string> files;  // [INPUT]
  int port = 0;                    // 0: a free one
  bool open = false;
  unsigned threads = 0;
  // The memory a full-size render of the source may take ("4G"); unset: the default.
  std::optional<std::string> maxMemory;
};

// Adds the subcommand "preview" with its options to `app`; they are read into `options`.
CLI::App* addPreviewCommand(CLI::App& app, PreviewOptions& options);

// Holds SIGINT and SIGTERM back from the calling thread and every thread it starts later (the
// host's pool among them), so that the preview takes them in one place and stops cleanly. Call
// it before the plug-in is loaded.
void holdStopSignals();

// Serves until stopped; returns the exit status. Throws CliError. `optionOf` names the render
// options of the parameters, the names the page and the API use.
int runPreview(const PreviewOptions& options, LoadedEffect& effect, const OptionOf& optionOf);

}  // namespace recurva::cli

#endif
