/*
 * Joins numbered image files into a video by running them through the same frame pipeline and
 * video writer that a render uses. The arguments are first checked and turned into a plan that
 * lists every frame file. The first frame is then read alone, because its size and depth configure
 * the video writer. After that the pipeline calls the reader's encode on its worker threads, where
 * the other files are loaded, checked against the first and passed on to the video writer. Errors
 * leave as exceptions at whichever step finds them.
 */
#include "join_command.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/cli_error.h"
#include "base/memory_budget.h"
#include "base/printable_text.h"
#include "base/progress.h"
#include "base/quiet_stderr.h"
#include "base/safe_write.h"
#include "images/host_frames.h"
#include "images/image_io.h"
#include "images/stored_alpha.h"
#include "options/frames.h"
#include "output/frame_pipeline.h"
#include "output/output_target.h"
#include "output/video_writer.h"
#include "recurva/host/settings.h"
#include "render_command.h"

namespace recurva::cli {

namespace {

void note(const JoinOptions& options, const std::string& text) {
  if (!options.quiet) std::fputs(messageLine(text).c_str(), messageStream());
}

// What planJoin has checked and settled. FrameFileReader keeps a reference to it, so it has to
// outlive the pipeline run.
struct JoinPlan {
  std::string output;
  VideoKind kind = VideoKind::kMp4;
  std::vector<std::string> frameFiles;
  std::string found;  // what was taken without --frames, for a note; empty with --frames
  MemoryBudget memory;
};

// Without --frames: the longest run of consecutive frames whose files are in the pattern's
// folder.
FrameRange framesPresent(const std::string& pattern, std::string* found) {
  const std::size_t slash = pattern.rfind('/');
  // The folder keeps its trailing slash, so that folder + file name is spelled as the pattern is:
  // for "shots/out.####.png" the names compared are like "shots/out.0007.png". A bare pattern
  // lists "." but compares bare file names.
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  // One folder is listed, so a frame number in the folder part could not be searched; with
  // --frames such a pattern is expanded without any listing.
  if (hasFramePattern(folder)) {
    throw usageError("--frames: give the frames to join, as A-B (the frame number of '" + pattern +
                     "' is in a folder's name)");
  }
  std::vector<int> frames;
  std::error_code error;
  // The overloads taking an error code do not throw: a folder that cannot be opened gives no
  // frames and ends in the usage error below, which names the pattern.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = slash == std::string::npos
                                 ? entry->path().filename().string()
                                 : folder + entry->path().filename().string();
    // Files whose names do not fit the pattern are passed over and are not counted among those
    // left out.
    if (const std::optional<int> frame = frameOfName(pattern, name)) frames.push_back(*frame);
  }
  // With frames 1, 2, 3 and 7 present the run is 1-3, and the note tells of 3 frames joined and 4
  // - 3 = 1 left out.
  const std::optional<FrameRange> run = longestRun(frames);
  if (!run) {
    throw usageError("no files named as '" + pattern +
                     "' are there to join; give the frames with --frames A-B");
  }
  *found = "joining frames " + std::to_string(run->first) + "-" + std::to_string(run->last) +
           " of '" + pattern + "' (" + std::to_string(run->count()) +
           (frames.size() > static_cast<std::size_t>(run->count())
                ? " frames, the longest run of consecutive frames there; " +
                      std::to_string(frames.size() - static_cast<std::size_t>(run->count())) +
                      " other files left out)"
                : " frames, all that are there)");
  return *run;
}

// Refuses a frame whose reading would take more than the budget: each of the pipeline's workers
// reads a frame (see readingBytes) and converts it for the encoder, while the first is kept.
HeaderCheck joinMemoryCheck(const MemoryBudget& budget, unsigned cpus) {
  // Budget and CPU count are captured by value, because the check is called long after this
  // function has returned, and from several threads.
  return [budget, cpus](const ImageHeader& header, Depth depth) {
    // Four channels are counted whatever the file holds, as the video writer is given four:
    // 1920x1080 at 2 bytes a sample is 1920 * 1080 * 4 * 2 = 16,588,800 bytes.
    const std::uint64_t frame =
        multiplyBytes(multiplyBytes(static_cast<std::uint64_t>(header.windows.width),
                                    static_cast<std::uint64_t>(header.windows.height)),
                      4 * bytesPerSample(depth));
    // The byte count is 64 bits wide; where size_t is narrower, it is capped instead of wrapping
    // round to a small size.
    const std::size_t frameSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(frame, SIZE_MAX));
    // Asks the same function that runJoin asks for the pipeline's shape, so the estimate follows
    // the number of workers for this frame size. A change to one call belongs in the other too.
    const unsigned writers = choosePipelineShape(cpus, frameSize).writers;
    // Each worker is charged for reading its file plus two whole frames. With 4 workers and the
    // frame above, that is 4 times the reading plus 4 * 33,177,600 bytes, to which one more frame
    // and the libraries' share are added.
    const std::uint64_t each = addBytes(readingBytes(header, depth), multiplyBytes(2, frame));
    refuseOverBudget("join", header, depth,
                     addBytes(addBytes(multiplyBytes(writers, each), frame), kLibraryBytes),
                     budget);
  };
}

// Checks run from cheap to costly: the arguments alone, then the folder listing if one is needed,
// then the output, and last every frame file. No output is begun here, so a refusal leaves nothing
// to undo.
JoinPlan planJoin(const JoinOptions& options) {
  if (options.files.size() != 2) {
    throw usageError(std::to_string(options.files.size()) +
                     " files given: join takes FRAMES OUTPUT (recurva join out.####.png "
                     "out.mp4 --frames A-B)");
  }
  const std::string& pattern = options.files[0];
  JoinPlan plan;
  plan.output = options.files[1];
  if (!hasFramePattern(pattern)) {
    throw usageError("FRAMES '" + pattern +
                     "' has no frame-number pattern (write it as name.####.ext or "
                     "name.%04d.ext)");
  }
  const std::optional<VideoKind> kind = videoKindOf(plan.output);
  if (!kind) {
    throw usageError("OUTPUT '" + plan.output +
                     "' is not a video name: end it in .mp4, .mov, .webm, .gif or .mkv");
  }
  plan.kind = *kind;
  plan.memory = memoryBudget(options.maxMemory);
  const FrameRange range = options.frames.empty() ? framesPresent(pattern, &plan.found)
                                                  : parseFrameRange(options.frames, "--frames");
  // Comes before the names are expanded, so that a mistyped range does not build a huge list
  // first.
  if (range.count() > kMostFrames) {
    throw usageError("--frames: more than " + std::to_string(kMostFrames) + " frames");
  }
  VideoOptions video;
  video.fps = options.fps;
  video.quality = options.quality;
  video.codec = options.codec;
  // Checked here although runJoin fills in the same options again later: a bad value is refused
  // before any frame is touched.
  checkVideoOptions(plan.kind, video);
  checkOutputTarget(plan.output, false);
  if (!options.force) refuseWriteProtected(plan.output);
  // The end is tested after the push and before the increment, so a range ending at the largest
  // int does not overflow the counter. A range of one frame gives one file.
  for (int frame = range.first;; ++frame) {
    plan.frameFiles.push_back(expandFramePattern(pattern, frame));
    if (frame == range.last) break;
  }
  // Every frame is there before ffmpeg starts, so a gap costs no encoding; damage inside a file
  // is found when it is read.
  for (const std::string& file : plan.frameFiles) {
    checkReadableFile(file);
    // Compared by file identity, so an output that is a link to one of the frames is refused as
    // well.
    refuseToOverwriteInput(file, plan.output);
  }
  return plan;
}

// Reads each frame file on the pipeline's worker threads, several at once, and hands it to the
// video writer there: decoding is the work of a join, as rendering is of a render. The frames
// of the pipeline are only placeholders.
class FrameFileReader : public FrameWriter {
 public:
  FrameFileReader(const JoinPlan& plan, SourceFile first, VideoWriter& video, HeaderCheck check)
      : _plan(plan),
        _check(std::move(check)),
        _format{first.image.width, first.image.height, 4, first.fileDepth},
        _first(std::move(first)),
        _video(video) {}

  // Runs on a worker thread, several calls at once for different indices. The index counts from 0
  // within the plan: for frames 10-20, index 0 is frame 10. The image passed in is ignored, as it
  // is the placeholder.
  std::unique_ptr<EncodedFrame> encode(int index, const host::Image&, CpuSlots& slots) override {
    const std::string& file = _plan.frameFiles[index];
    // Frame 0 was read to start ffmpeg with its size; only its own worker takes it.
    SourceFile read = index == 0 ? std::move(_first) : readImage(file, std::nullopt, _check);
    // Straight colour, as a render hands it to the video writer.
    if (read.alphaAssociated) unpremultiply(read.image);
    // The video writer was set up with the first frame's size, so a frame of another size stops
    // the join; it is not scaled to fit.
    if (read.image.width != _format.width || read.image.height != _format.height) {
      throw failure("cannot join '" + file + "': it is " + std::to_string(read.image.width) + "x" +
                    std::to_string(read.image.height) + ", the first frame " +
                    std::to_string(_format.width) + "x" + std::to_string(_format.height));
    }
    // Depth is held to the first frame too, since the writer's input layout is fixed by it.
    if (read.fileDepth != _format.depth) {
      throw failure("cannot join '" + file + "': it is " + depthPhrase(read.fileDepth) +
                    ", the first frame " + depthPhrase(_format.depth));
    }
    // Placed at the origin and as large as the first frame, which the check above has made this
    // frame's size as well.
    const PixelRect bounds{0, 0, _format.width, _format.height};
    return _video.encode(index, toHostImage(read.image, bounds, 1.0, 1.0), slots);
  }
  // Delivery, finishing and notes go straight to the video writer; this class changes only where
  // the pixels come from.
  void deliver(int index, std::unique_ptr<EncodedFrame> frame) override {
    _video.deliver(index, std::move(frame));
  }
  void finish() override { _video.finish(); }
  std::vector<std::string> takeNotes() override { return _video.takeNotes(); }

 private:
  // The plan and the video writer are borrowed: runJoin declares both before the reader, so they
  // are destroyed after it.
  const JoinPlan& _plan;
  const HeaderCheck _check;
  // Has to stay declared before _first: members are initialised in this order, and _first moves
  // from the argument whose size and depth are read here.
  FrameFormat _format;
  // Holds the first frame until encode(0) moves it out, after which it must not be read again.
  SourceFile _first;
  VideoWriter& _video;
};

}  // namespace

// The options are bound by reference and filled when the command line is parsed, so they must live
// until then. The number of files and the meaning of the values are left to planJoin, which can
// explain a mistake with an example.
CLI::App* addJoinCommand(CLI::App& app, JoinOptions& options) {
  CLI::App* command = app.add_subcommand(
      "join", "Join numbered image files FRAMES into the video OUTPUT, each frame as it is");
  command
      ->add_option("files", options.files,
                   "FRAMES: the frame files, named with a pattern (out.####.png or "
                   "out.%04d.png), all of one size and depth; OUTPUT: the video to write "
                   "(.mp4 .mov .webm .gif .mkv, through ffmpeg, as recurva render writes it)")
      ->type_name("FRAMES OUTPUT");
  command
      ->add_option("--frames", options.frames,
                   "The frames to join: A-B (default: the longest run of consecutive frames "
                   "whose files are there, told in a note)")
      ->type_name("A-B");
  command->add_option("--fps", options.fps, "Frames per second, 0.01 to 1000 (default 24)")
      ->type_name("FPS");
  command
      ->add_option("--quality", options.quality,
                   "The encoder's CRF, lower is better (default 18 for .mp4/.mov, 31 for "
                   ".webm; .gif and the lossless .mkv have none)")
      ->type_name("CRF");
  command
      ->add_option("--codec", options.codec,
                   "The ffmpeg encoder to use instead of the default (libx264, libvpx-vp9, "
                   "ffv1), e.g. libx265")
      ->type_name("NAME");
  command
      ->add_option("--max-memory", options.maxMemory,
                   "The memory the join may take, e.g. 4G or 512M (K, M, G, T: powers of 1024); "
                   "a frame that would need more is refused before it is read (default: half "
                   "of the machine's memory, or of its control group's limit)")
      ->type_name("SIZE");
  command->add_flag("--quiet", options.quiet,
                    "Print nothing but errors (no progress line, no notes)");
  command->add_flag("--force", options.force,
                    "Replace the output even when it is write-protected");
  return command;
}

int runJoin(const JoinOptions& options) {
  const JoinPlan plan = planJoin(options);
  if (!plan.found.empty()) note(options, plan.found);
  const unsigned cpus = host::availableCPUs();
  // The frames are read on several threads at once: OpenImageIO's own pool would only add more.
  OIIO::attribute("threads", 1);

  const HeaderCheck check = joinMemoryCheck(plan.memory, cpus);
  // Read before the video writer exists, since the writer needs its size and depth. The same check
  // guards this read and the later ones.
  SourceFile first = readImage(plan.frameFiles.front(), std::nullopt, check);
  for (const std::string& line : first.notes) note(options, line);
  // Taken before `first` is moved into the reader below.
  const FrameFormat format{first.image.width, first.image.height, 4, first.fileDepth};
  VideoOptions video;
  video.fps = options.fps;
  video.quality = options.quality;
  video.codec = options.codec;
  video.threads = cpus;
  video.frames = static_cast<int>(plan.frameFiles.size());
  VideoWriter videoWriter(plan.output, plan.kind, format, video);
  FrameFileReader reader(plan, std::move(first), videoWriter, check);

  ProgressLine progress(static_cast<int>(plan.frameFiles.size()), progressWanted(options.quiet),
                        messageStream());
  // The pipeline expects a rendered image for each frame. One shared image with empty bounds
  // serves them all, so the render step costs neither time nor memory and the real work falls to
  // encode.
  const auto placeholder = std::make_shared<const host::Image>(
      hostDepth(format.depth), host::Components::RGBA, OfxRectI{0, 0, 0, 0});
  FrameSource frames;
  frames.count = static_cast<int>(plan.frameFiles.size());
  frames.render = [&](int) { return placeholder; };
  frames.written = [&](int) {
    const std::vector<std::string> writeNotes = reader.takeNotes();
    // The progress line is ended before notes are printed, so that they do not run into it.
    if (!writeNotes.empty()) progress.finish();
    for (const std::string& line : writeNotes) note(options, line);
    progress.frameDone();
  };
  CpuSlots slots(cpus, false);
  // The cast comes first so that the product is computed in size_t: 30000x20000 with 4 channels is
  // already 2,400,000,000, more than an int holds.
  const std::size_t frameBytes = static_cast<std::size_t>(format.width) * format.height *
                                 format.channels * bytesPerSample(format.depth);
  // The reader stands in as the pipeline's writer. A frame that cannot be read or does not match
  // throws, so the return below is reached only when the run has ended without an error.
  runFramePipeline(frames, reader, slots, choosePipelineShape(slots.count(), frameBytes));
  return 0;
}

}  // namespace recurva::cli
