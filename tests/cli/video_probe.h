#ifndef RECURVA_TESTS_CLI_VIDEO_PROBE_H
#define RECURVA_TESTS_CLI_VIDEO_PROBE_H

#include <OpenImageIO/typedesc.h>

#include <map>
#include <string>

// What a video holds, read with ffmpeg's own tools, and the samples of a picture to compare a
// lossless video's frames with.
namespace cli_test {

// ffprobe's fields of the first video stream: width, height, r_frame_rate, nb_read_frames,
// codec_name.
std::map<std::string, std::string> probe(const std::string& path);

// The file's raw samples as ffmpeg decodes them into `pixelFormat`, top row first.
std::string decoded(const std::string& path, const char* pixelFormat);

// The picture's samples as stored (alpha not multiplied in), in `type`, top row first.
std::string storedSamples(const std::string& path, OIIO::TypeDesc type);

}  // namespace cli_test

#endif
