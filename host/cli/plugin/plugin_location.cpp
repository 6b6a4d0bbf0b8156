#include "plugin_location.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/cli_error.h"
#include "recurva/host/plugin.h"

namespace recurva::cli {

namespace fs = std::filesystem;

namespace {

// Inside a bundle "NAME.ofx.bundle", the binary is Contents/<this platform's folder>/NAME.ofx.
std::string binaryOf(const fs::path& bundle) {
  std::string name = bundle.filename().string();
  name = name.substr(0, name.size() - std::string(".bundle").size());
  return (bundle / "Contents" / host::bundleArchitectureFolder() / name).string();
}

bool isBundle(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string suffix = ".ofx.bundle";
  std::error_code error;
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         fs::is_directory(path, error);
}

// The first Recurva.ofx.bundle under `folder`, depth first in name order, so the choice does
// not depend on the order the file system lists entries in.
std::optional<fs::path> findBundle(const fs::path& folder, int depth = 0) {
  std::error_code error;
  if (depth > 32 || !fs::is_directory(folder, error)) return std::nullopt;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (name.empty() || name[0] == '@') continue;
    if (name == kBundleName && isBundle(entry)) return entry;
  }
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (name.empty() || name[0] == '@' || isBundle(entry)) continue;
    if (fs::is_directory(entry, error) && !fs::is_symlink(entry, error)) {
      if (std::optional<fs::path> found = findBundle(entry, depth + 1)) return found;
    }
  }
  return std::nullopt;
}

PluginLocation fromBundle(const fs::path& bundle, const std::string& how) {
  PluginLocation location{bundle.string(), binaryOf(bundle), how};
  std::error_code error;
  if (!fs::is_regular_file(location.binary, error)) {
    throw failure("cannot load the plug-in: bundle '" + location.bundle + "' (" + how +
                  ") has no '" + location.binary + "'");
  }
  return location;
}

// The path from the root: the loader searches the library path for a name without a slash
// ("Recurva.ofx" could load another library of that name), and the plug-in is told its own
// file path, which must not depend on the folder the command was started in.
fs::path absolute(const fs::path& path) {
  std::error_code error;
  const fs::path full = fs::absolute(path, error);
  if (!error) return full;
  // No current folder to name (it was removed): a slash still keeps the loader from searching.
  return path.is_relative() ? fs::path(".") / path : path;
}

}  // namespace

PluginLocation locatePlugin(const std::optional<std::string>& pluginOption, const char* searchPath,
                            const std::string& executableFolder) {
  std::error_code error;
  if (pluginOption) {
    if (pluginOption->empty()) throw usageError("--plugin: the value is empty (it takes PATH)");
    const fs::path path = absolute(*pluginOption);
    if (isBundle(path)) return fromBundle(path, "--plugin");
    if (fs::is_regular_file(path, error)) return {"", path.string(), "--plugin"};
    if (fs::is_directory(path, error)) {
      if (std::optional<fs::path> found = findBundle(path)) return fromBundle(*found, "--plugin");
      throw failure("--plugin: no " + std::string(kBundleName) + " in '" + *pluginOption + "'");
    }
    throw failure("--plugin: '" + *pluginOption + "' does not exist");
  }
  if (searchPath && *searchPath) {
    const std::string folders = searchPath;
    std::size_t begin = 0;
    for (;;) {
      const std::size_t colon = folders.find(':', begin);
      const std::string folder =
          folders.substr(begin, colon == std::string::npos ? colon : colon - begin);
      if (!folder.empty()) {
        if (std::optional<fs::path> found = findBundle(absolute(folder))) {
          return fromBundle(*found, "OFX_PLUGIN_PATH");
        }
      }
      if (colon == std::string::npos) break;
      begin = colon + 1;
    }
  }
  // The build tree has the bundle beside bin/; an install, under OFX/Plugins of its prefix.
  const fs::path prefix = absolute(executableFolder) / "..";
  const fs::path beside[] = {(prefix / kBundleName).lexically_normal(),
                             (prefix / kInstalledBundleFolder / kBundleName).lexically_normal()};
  for (const fs::path& bundle : beside) {
    if (isBundle(bundle)) return fromBundle(bundle, "beside the command");
  }
  std::string message = "cannot find " + std::string(kBundleName) + ": not in '" +
                        beside[0].string() + "' nor '" + beside[1].string() + "'";
  if (searchPath && *searchPath)
    message += " nor in OFX_PLUGIN_PATH '" + std::string(searchPath) + "'";
  throw failure(message + " (name one with --plugin PATH)");
}

std::string executableFolder() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return executable.parent_path().string();
}

}  // namespace recurva::cli
