#include "row_bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace recurva::cli {

void forEachRowBand(int rows, int threads, const std::function<void(int, int)>& work) {
  if (rows <= 0) return;
  // Below this a band costs less than starting its thread.
  constexpr int kLeastRowsPerBand = 16;
  const int bands = std::clamp(std::min(threads, rows / kLeastRowsPerBand), 1, rows);
  const auto bandStart = [&](int band) {
    return static_cast<int>(static_cast<long long>(rows) * band / bands);
  };
  std::vector<std::thread> others;
  others.reserve(static_cast<std::size_t>(bands - 1));
  int started = 1;
  try {
    for (; started < bands; ++started) {
      others.emplace_back(work, bandStart(started), bandStart(started + 1));
    }
  } catch (const std::system_error&) {
    // No thread to be had: the bands not started are done here.
  }
  work(bandStart(0), bandStart(1));
  for (int band = started; band < bands; ++band) work(bandStart(band), bandStart(band + 1));
  for (std::thread& other : others) other.join();
}

}  // namespace recurva::cli
