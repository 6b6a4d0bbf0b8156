/*
 * Reads media back for the tests by two routes: ffprobe and ffmpeg run as commands for videos,
 * OpenImageIO in this process for pictures. Decoded frames and stored pictures both come out as
 * plain byte strings, so they compare directly once pixel format and sample type describe the same
 * layout.
 */
#include "video_probe.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "run_command.h"
#include "temp_folder.h"

namespace cli_test {

std::map<std::string, std::string> probe(const std::string& path) {
  const CommandResult probed =
      runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=width,height,r_frame_rate,nb_read_frames,codec_name",
                  "-of", "default=noprint_wrappers=1", path});
  std::map<std::string, std::string> fields;
  std::istringstream lines(probed.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    // Splits at the first equals sign, so "r_frame_rate=24/1" gives the value "24/1"; a line
    // without one is skipped.
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

std::string decoded(const std::string& path, const char* pixelFormat) {
  TempFolder scratch;
  const std::string raw = scratch.file("frames.raw");
  const CommandResult result = runProgram(
      {"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", pixelFormat, raw});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return readBytes(raw);
}

std::string storedSamples(const std::string& path, OIIO::TypeDesc type) {
  OIIO::ImageSpec asStored;
  // Without this hint OpenImageIO multiplies colour by alpha on reading, and the samples would no
  // longer match the file's.
  asStored.attribute("oiio:UnassociatedAlpha", 1);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &asStored);
  EXPECT_TRUE(in) << path;
  if (!in) return "";
  const OIIO::ImageSpec& header = in->spec();
  std::string bytes(header.image_pixels() * header.nchannels * type.size(), '\0');
  EXPECT_TRUE(in->read_image(0, 0, 0, header.nchannels, type, bytes.data()));
  return bytes;
}

}  // namespace cli_test
