#ifndef RECURVA_CLI_PLUGIN_LOCATION_H
#define RECURVA_CLI_PLUGIN_LOCATION_H

#include <optional>
#include <string>

// Which Recurva bundle the command line loads. In order: --plugin PATH, then the folders of
// OFX_PLUGIN_PATH (colon-separated, searched recursively for Recurva.ofx.bundle, skipping
// folders whose names begin with '@' as hosts do), then the bundle beside the command: the
// executable sits in bin/ both in the build tree and after installing, the bundle in
// ../Recurva.ofx.bundle in the build tree and in ../OFX/Plugins/Recurva.ofx.bundle once
// installed (with the prefix /usr, the folder OpenFX hosts search by default).
namespace recurva::cli {

constexpr const char* kBundleName = "Recurva.ofx.bundle";
constexpr const char* kInstalledBundleFolder = "OFX/Plugins";

struct PluginLocation {
  std::string bundle;  // the .ofx.bundle folder, or empty when --plugin named a binary
  std::string binary;  // the shared object to load
  std::string how;     // how it was chosen, for messages: "--plugin", "OFX_PLUGIN_PATH", "beside"
};

// `pluginOption` is --plugin's value: a bundle folder, its .ofx binary, or a folder to search
// like those of OFX_PLUGIN_PATH. `searchPath` is OFX_PLUGIN_PATH's value (null when unset).
// The paths found are absolute, relative ones taken from the current folder. Throws CliError
// naming what was looked for when nothing is found.
PluginLocation locatePlugin(const std::optional<std::string>& pluginOption, const char* searchPath,
                            const std::string& executableFolder);

// The folder of the running executable, read from /proc/self/exe.
std::string executableFolder();

}  // namespace recurva::cli

#endif
