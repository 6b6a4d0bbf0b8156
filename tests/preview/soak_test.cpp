// The short form of the preview's soak (the long one is `make soak`): hundreds of renders
// with changing values from clients at once, every answer checked, memory and descriptors flat.
#include <gtest/gtest.h>

#include <iostream>

#include "preview_soak.h"

namespace preview_test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Renders cost several times as much under AddressSanitizer, and its quarantine leaves the
// memory bound loose; what the sanitized run adds (memory errors, leaks at the server's exit)
// shows in fewer renders.
constexpr int kRenders = 200;
#else
constexpr int kRenders = 500;
#endif

TEST(PreviewSoak, HundredsOfRendersFromFourClientsStayCorrectAndFlat) {
  SoakPlan plan;
  plan.renders = kRenders;
  plan.clients = 4;
  plan.variants = 24;
  plan.checkedWithRender = 6;  // one of each kind of variant
  const SoakReport report = runPreviewSoak(plan);
  std::cout << describe(plan, report) << "\n";
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace preview_test
