// The short form of the preview's soak (the long one is `make soak`): a few hundred renders
// with changing values from clients at once, every answer checked, memory and descriptors flat.
#include <gtest/gtest.h>

#include <iostream>

#include "preview_soak.h"

namespace preview_test {
namespace {

TEST(PreviewSoak, FiveHundredRendersFromFourClientsStayCorrectAndFlat) {
  SoakPlan plan;
  plan.renders = 500;
  plan.clients = 4;
  plan.variants = 24;
  plan.checkedWithRender = 6;  // one of each kind of variant
  const SoakReport report = runPreviewSoak(plan);
  std::cout << describe(plan, report) << "\n";
  for (const std::string& fault : report.faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace preview_test
