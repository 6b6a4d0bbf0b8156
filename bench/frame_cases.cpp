/*
 * Keeps one picture per depth, components and picture kind, made on first request under a lock, so
 * cases that differ in threads or depths share it.
 */
#include "frame_cases.h"

#include <map>
#include <mutex>
#include <tuple>

namespace recurva::bench {

const host::Image& casePicture(const FrameCase& c) {
  static std::mutex mutex;
  static std::map<std::tuple<host::BitDepth, host::Components, PictureKind>, host::Image> cache;
  std::lock_guard<std::mutex> lock(mutex);
  const auto key = std::make_tuple(c.pixels.depth, c.pixels.components, c.picture);
  auto found = cache.find(key);
  if (found == cache.end()) {
    found = cache.emplace(key, benchPicture(c.pixels.depth, c.pixels.components, c.picture)).first;
  }
  // The reference outlives the lock: a std::map does not move its elements when others are added,
  // and none is erased here.
  return found->second;
}

}  // namespace recurva::bench
