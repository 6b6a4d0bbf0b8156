// The preview's long soak: preview_soak [RENDERS [CLIENTS]] (default 20,000 renders from 8
// clients). Prints its figures; exits 1 when a check failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "preview_soak.h"

int main(int argc, char** argv) {
  preview_test::SoakPlan plan;
  if (argc > 1) plan.renders = std::atoi(argv[1]);
  if (argc > 2) plan.clients = std::atoi(argv[2]);
  if (argc > 3 || plan.renders < 1 || plan.clients < 1) {
    std::fprintf(stderr, "usage: preview_soak [RENDERS [CLIENTS]]\n");
    return 2;
  }
  const preview_test::SoakReport report = preview_test::runPreviewSoak(plan);
  std::printf("preview soak: %s\n", preview_test::describe(plan, report).c_str());
  for (const std::string& fault : report.faults) std::printf("FAULT: %s\n", fault.c_str());
  std::printf("preview soak: %s\n", report.faults.empty() ? "passed" : "FAILED");
  return report.faults.empty() ? 0 : 1;
}
