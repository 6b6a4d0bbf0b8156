// Hosts that rescan or reload their plug-ins open and close a bundle many times in one process:
// each round must give back what it took, or the host grows with every rescan.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <iostream>

#include "bundle_under_test.h"
#include "recurva/host/instance.h"

namespace recurva_test {
namespace {

using recurva::host::Host;
using recurva::host::Instance;
using recurva::host::Plugin;
using recurva::host::RenderRequest;

// Bytes the C library's allocator has handed out and not had back.
std::size_t heapInUse() { return mallinfo2().uordblks; }

// One round as a host makes it: the binary opened, loaded, described, an instance created,
// rendered and destroyed, unloaded and closed. False if the binary stayed mapped, which would
// make a flat heap prove nothing.
bool loadRenderAndUnload(Host& host) {
  {
    std::unique_ptr<Plugin> plugin = Plugin::open(host, bundleBinary());
    plugin->loadAndDescribe();
    Instance instance(*plugin);
    if (instance.create() != kOfxStatOK) return false;
    RenderRequest request;
    request.window = {0, 0, 16, 8};
    if (instance.render(request) != kOfxStatOK) return false;
  }
  return !bundleIsLoaded();
}

TEST(Reload, FiveHundredLoadsAndUnloadsKeepTheHeapFlat) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its own books, and its bundle shares the "
                  "process's C++ runtime";
#endif
  ASSERT_FALSE(bundleIsLoaded());
  Host host;
  // The first rounds may leave what the process keeps once (the loader's and the host's own
  // first allocations): the baseline is taken after them.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(loadRenderAndUnload(host));
  const std::size_t before = heapInUse();
  constexpr int kRounds = 500;
  for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(loadRenderAndUnload(host)) << "round " << i;
  const std::size_t after = heapInUse();
  const long long growth = static_cast<long long>(after) - static_cast<long long>(before);
  std::cout << "heap in use before " << before << " bytes, after " << kRounds << " rounds " << after
            << " bytes (" << growth << ")\n";
  RecordProperty("heapBefore", std::to_string(before));
  RecordProperty("heapAfter", std::to_string(after));
  // A leak of a single small block per round (64 bytes) would already exceed this.
  EXPECT_LT(growth, 32 * 1024) << "the heap grew by " << growth / kRounds << " bytes per round";
}

}  // namespace
}  // namespace recurva_test
