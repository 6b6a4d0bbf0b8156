#ifndef RECURVA_CLI_ROW_BANDS_H
#define RECURVA_CLI_ROW_BANDS_H

#include <functional>

// Per-pixel passes over a whole picture (expanding a read file to RGBA, alpha conversions,
// copies between containers) cut into bands of rows, one per thread: on a still they would
// otherwise run on one CPU while the others wait.
namespace recurva::cli {

// Runs work(first, end) over bands of the rows [0, rows) on at most `threads` threads (the
// calling one among them) and waits for all. The bands share no row and cover every one; the
// result is the same on any number of threads as long as work writes only its own rows. work
// must not throw: it runs on threads of its own.
void forEachRowBand(int rows, int threads, const std::function<void(int first, int end)>& work);

}  // namespace recurva::cli

#endif
