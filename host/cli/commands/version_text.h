#ifndef RECURVA_CLI_VERSION_TEXT_H
#define RECURVA_CLI_VERSION_TEXT_H

#include <optional>
#include <string>

// `recurva --version`: the command's version, the bundle it would load and from where, and the
// versions of the libraries and programs it works through, so a report of a fault says which.
namespace recurva::cli {

struct VersionFacts {
  std::string recurva;        // the command's own version
  std::string plugin;         // the loaded plug-in: "Recurva 1.0 (com.velmoro.recurva)"; or empty
  std::string pluginPath;     // its bundle (or binary); empty when none was found
  std::string pluginHow;      // how it was chosen: "--plugin", "OFX_PLUGIN_PATH", ...
  std::string pluginProblem;  // why none was found or loaded; empty when it was
  std::string openImageIo;    // the library's version at run time
  std::optional<std::string> ffmpeg;  // ffmpeg's version; nothing when it is not found
};

// The lines printed, one per fact.
std::string versionText(const VersionFacts& facts);

// The version in the first line ffmpeg -version prints ("ffmpeg version 5.1.6-0+deb12u1
// Copyright ..."): its third word; nothing for any other line.
std::optional<std::string> ffmpegVersionIn(const std::string& firstLine);

// Runs `program -version` (found on the PATH, no shell) and reads its version; nothing when it
// cannot be run or says something else.
std::optional<std::string> ffmpegVersion(const std::string& program = "ffmpeg");

}  // namespace recurva::cli

#endif
