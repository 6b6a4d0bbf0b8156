// recurva_bench_ffmpeg: ffmpeg's encode alone of the frames a video command feeds it, with the
// same arguments, for the floor of a loop into a video.
//
// Started by the command through a link named "ffmpeg" placed first on the PATH, it records:
// the arguments it was given and the raw frames on its standard input go into the folder that
// RECURVA_BENCH_FFMPEG_RECORD names ("arguments", one per line, and "frames.raw"), and the
// output file gets a line, so that the command ends as it does with a real encoder.
//
//   PATH=LINKS:$PATH RECURVA_BENCH_FFMPEG_RECORD=FOLDER recurva render ... out.mp4
//
// Replaying runs the real ffmpeg (the first on the PATH) with those arguments on those frames,
// the output file named instead; it becomes ffmpeg, so that what is timed is the encoder alone:
//
//   recurva_bench_ffmpeg replay FOLDER OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kFilePrefix[] = "file:";

int fail(const std::string& what) {
  std::fprintf(stderr, "recurva_bench_ffmpeg: %s\n", what.c_str());
  return 1;
}

int record(int argc, char** argv) {
  const char* folder = std::getenv("RECURVA_BENCH_FFMPEG_RECORD");
  if (!folder) return fail("started as ffmpeg without RECURVA_BENCH_FFMPEG_RECORD");
  const std::string last = argc > 1 ? argv[argc - 1] : "";
  if (last.rfind(kFilePrefix, 0) != 0) return fail("the last argument names no output file");
  std::ofstream arguments(std::string(folder) + "/arguments");
  for (int i = 1; i < argc; ++i) arguments << argv[i] << "\n";
  std::ofstream frames(std::string(folder) + "/frames.raw", std::ios::binary);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) return fail(std::string("reading the frames: ") + std::strerror(errno));
    frames.write(buffer.data(), got);
  }
  std::ofstream(last.substr(sizeof kFilePrefix - 1)) << "frames recorded for the benchmark\n";
  return arguments && frames ? 0 : fail(std::string("cannot write into ") + folder);
}

int replay(const std::string& folder, const std::string& output) {
  std::ifstream listed(folder + "/arguments");
  std::vector<std::string> arguments{"ffmpeg"};
  for (std::string line; std::getline(listed, line);) arguments.push_back(line);
  if (arguments.size() < 2 || arguments.back().rfind(kFilePrefix, 0) != 0) {
    return fail(folder + "/arguments: not the arguments of a recorded run");
  }
  arguments.back() = kFilePrefix + output;
  const int frames = open((folder + "/frames.raw").c_str(), O_RDONLY);
  if (frames < 0 || dup2(frames, STDIN_FILENO) < 0) {
    return fail(folder + "/frames.raw: " + std::strerror(errno));
  }
  close(frames);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execvp("ffmpeg", argv.data());
  return fail(std::string("cannot run ffmpeg: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argv[0];
  const std::size_t slash = name.rfind('/');
  if (name.substr(slash == std::string::npos ? 0 : slash + 1) == "ffmpeg") {
    return record(argc, argv);
  }
  if (argc == 4 && std::string(argv[1]) == "replay") return replay(argv[2], argv[3]);
  std::fprintf(stderr, "usage: recurva_bench_ffmpeg replay FOLDER OUTPUT\n");
  return 2;
}
