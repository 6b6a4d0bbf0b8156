/*
 * Turns a benchmark's run name into text and back, so that a program that writes names and one
 * that reads them share one grammar. formatRunName joins the fields with slashes and leaves out
 * those a kind of run does not have. parseRunName splits at the slashes, lets the first part
 * decide how many must follow, and returns nothing for text outside the scheme instead of
 * throwing.
 */
#include "bench_names.h"

#include <sstream>
#include <vector>

namespace recurva::bench {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // Empty parts in the middle are kept, but a trailing separator adds none and empty text gives no
  // parts at all.
  return parts;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::optional<DepthRange> parseDepths(const std::string& part) {
  const std::string prefix = "depth:";
  if (!startsWith(part, prefix)) return std::nullopt;
  const std::string range = part.substr(prefix.size());
  const std::size_t dots = range.find("..");
  if (dots == std::string::npos) return std::nullopt;
  try {
    // "depth:-2..2" leaves "-2..2" with the dots at index 2, giving -2 and 2. std::stoi throws on
    // text without a number or out of int's range, and both end as no value.
    return DepthRange{std::stoi(range.substr(0, dots)), std::stoi(range.substr(dots + 2))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<unsigned> parseThreads(const std::string& part) {
  const std::string prefix = "threads:";
  if (!startsWith(part, prefix)) return std::nullopt;
  try {
    const int n = std::stoi(part.substr(prefix.size()));
    if (n < 1) return std::nullopt;
    return static_cast<unsigned>(n);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string depthLabel(const DepthRange& depths) {
  return std::to_string(depths.minDepth) + ".." + std::to_string(depths.maxDepth);
}

std::string formatRunName(const RunName& name) {
  std::string text = name.what;
  if (name.what != "floor") text += "/" + name.pixels + "/" + name.picture;
  // A floor run on one thread carries no thread count, so its name stays "floor/depth:-2..2".
  if (name.what == "processor" || name.what == "bands" ||
      (name.what == "floor" && name.threads > 1)) {
    text += "/threads:" + std::to_string(name.threads);
  }
  return text + "/depth:" + depthLabel(name.depths);
}

std::optional<RunName> parseRunName(const std::string& text) {
  const std::vector<std::string> parts = split(text, '/');
  if (parts.empty()) return std::nullopt;
  RunName name;
  name.what = parts[0];
  std::size_t expected = 0;
  if (name.what == "floor") {
    // A floor name of any length other than three expects two parts, so the size check below
    // rejects the rest.
    expected = parts.size() == 3 ? 3 : 2;
  } else if (name.what == "reference") {
    expected = 4;
  } else if (name.what == "processor" || name.what == "bands") {
    expected = 5;
  } else {
    return std::nullopt;
  }
  if (parts.size() != expected) return std::nullopt;
  if (name.what != "floor") {
    name.pixels = parts[1];
    name.picture = parts[2];
  }
  if (expected == 5 || parts.size() == 3) {
    // The thread count is second in a floor name and fourth in the others; names without one keep
    // the default of 1.
    const std::optional<unsigned> threads = parseThreads(parts[name.what == "floor" ? 1 : 3]);
    if (!threads) return std::nullopt;
    name.threads = *threads;
  }
  const std::optional<DepthRange> depths = parseDepths(parts.back());
  if (!depths) return std::nullopt;
  name.depths = *depths;
  return name;
}

}  // namespace recurva::bench
