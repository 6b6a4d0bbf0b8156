#ifndef RECURVA_CLI_STAGE_TIMES_H
#define RECURVA_CLI_STAGE_TIMES_H

#include <chrono>

// Where a render's time goes, for the benchmarks: the stages add their durations as they run
// (from any thread), and at the end the totals are written to the file that the environment
// variable RECURVA_STAGE_TIMES names, if it names one. One line per figure, "name seconds";
// the instants are on the steady clock, so that the program that started the command can tell
// its start-up from its own clock.
namespace recurva::cli {

enum class Stage {
  kRead,     // the source file, read and prepared once
  kRender,   // the host's render calls (wall time, all CPUs)
  kConvert,  // rendered frames into the layout a writer takes (CPU time, summed over threads)
  kEncode,   // encoding and writing files or feeding ffmpeg (summed over threads)
  kFinish,   // ffmpeg completing the video after the last frame
};

void addStageTime(Stage stage, std::chrono::steady_clock::duration duration);

// Adds the time of its own lifetime to a stage.
class StageTimer {
 public:
  explicit StageTimer(Stage stage) : _stage(stage), _start(std::chrono::steady_clock::now()) {}
  ~StageTimer() { addStageTime(_stage, std::chrono::steady_clock::now() - _start); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  Stage _stage;
  std::chrono::steady_clock::time_point _start;
};

// Adds to a stage the wall time during which at least one such timer of it lives: renders that
// run at once count their common time once.
class WallStageTimer {
 public:
  explicit WallStageTimer(Stage stage);
  ~WallStageTimer();
  WallStageTimer(const WallStageTimer&) = delete;
  WallStageTimer& operator=(const WallStageTimer&) = delete;

 private:
  Stage _stage;
};

// The instant the render command starts its work (the libraries loaded, the plug-in described,
// the command line parsed).
void markRenderStart();

// Writes the figures if RECURVA_STAGE_TIMES asks for them; silent about any failure.
void writeStageTimes();

}  // namespace recurva::cli

#endif
