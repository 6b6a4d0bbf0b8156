// Every property the plug-in reads on its road from load to unload, missing, of another type,
// shorter than it expects, holding garbage or out of memory in turn; and every property it
// writes, refused with each status a host may give. The cases come from what the plug-in asked
// of a well-behaved host, so a property it starts to use is covered without a new line here.
//
// Each case must answer a status (never a crash, never an exception into the host), keep no
// image, write nothing outside the window, render the reference's picture when it answers OK to
// a fault that changes nothing it needs, and leave the bundle rendering correctly once the host
// behaves.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle_session.h"
#include "hostile_case.h"
#include "ofxImageEffect.h"
#include "ofxParam.h"

namespace robust {
namespace {

const std::vector<std::string> kPhases = {
    kOfxActionLoad,           kOfxActionDescribe,          kOfxImageEffectActionDescribeInContext,
    kOfxActionCreateInstance, kOfxImageEffectActionRender, kOfxActionDestroyInstance,
    kOfxActionUnload};

bool onTheRoad(const PropertyUse& use) {
  for (const std::string& phase : kPhases) {
    if (use.phase == phase) return true;
  }
  return false;
}

struct Tally {
  int cases = 0;
  int failed = 0;
};

// Runs one case, reports it on one line, and fails the test with its description if a check
// did not hold.
void check(const PropertyUse& use, const PropertyFault& fault, WhenRendered whenRendered,
           Tally& tally) {
  std::ostringstream name;
  name << use << " | " << faultKindName(fault.kind);
  if (fault.kind == FaultKind::Status) name << " " << statusText(fault.status);
  const CaseOutcome outcome = runHostileCase(use.phase, {fault}, {}, whenRendered);
  std::cout << "  " << name.str() << " -> " << outcome.answer << "\n";
  ++tally.cases;
  if (!outcome.failures.empty()) {
    ++tally.failed;
    ADD_FAILURE() << name.str() << " -> " << outcome.answer << ": " << outcome.failures;
  }
}

PropertyFault faultOn(const PropertyUse& use, FaultKind kind, OfxStatus status = kOfxStatOK) {
  return PropertyFault{use.phase, use.setType, use.property, use.access, kind, status, {}};
}

// The recording must hold the calls every render and description makes, or the tables below
// would pass on nothing.
TEST(HostUses, RecordTheRoadFromLoadToUnload) {
  const HostUses& uses = recordedUses();
  auto has = [&](const char* phase, const char* setType, const char* property, Access access) {
    for (const PropertyUse& use : uses.properties) {
      if (use.phase == phase && use.setType == setType && use.property == property &&
          use.access == access) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has(kOfxActionLoad, kOfxTypeImageEffectHost, kOfxImageEffectPropSupportsOverlays,
                  Access::Read));
  EXPECT_TRUE(has(kOfxActionDescribe, kOfxTypeImageEffect, kOfxPropLabel, Access::Write));
  EXPECT_TRUE(has(kOfxImageEffectActionDescribeInContext, kOfxTypeParameter, kOfxParamPropDefault,
                  Access::Write));
  EXPECT_TRUE(has(kOfxImageEffectActionRender, kOfxTypeImage, kOfxImagePropRowBytes, Access::Read));
  EXPECT_TRUE(has(kOfxImageEffectActionRender, "", kOfxImageEffectPropRenderWindow, Access::Read));
  EXPECT_TRUE(uses.calls.count(SuiteCall{kOfxImageEffectActionRender, "clipGetImage", "Source"}));
  EXPECT_TRUE(uses.calls.count(SuiteCall{kOfxActionCreateInstance, "paramGetHandle", "maxDepth"}));
}

TEST(HostileProperties, EveryReadMissingMistypedShortGarbageOrOutOfMemory) {
  Tally tally;
  std::cout << "Reads:\n";
  for (const PropertyUse& use : recordedUses().properties) {
    if (use.access != Access::Read || !onTheRoad(use)) continue;
    if (use.valueType == ValueType::Dimension) {
      // A dimension query is part of reading or appending to the property: a host without it
      // answers both; the typed reads are covered by their own lines.
      check(use, faultOn(use, FaultKind::Missing), WhenRendered::kAsReference, tally);
      continue;
    }
    check(use, faultOn(use, FaultKind::Missing), WhenRendered::kAsReference, tally);
    check(use, faultOn(use, FaultKind::WrongType), WhenRendered::kAsReference, tally);
    if (use.maxIndex >= 1) {
      check(use, faultOn(use, FaultKind::ShortDimension), WhenRendered::kAsReference, tally);
    }
    if (use.valueType != ValueType::Int) {
      // A value no host should give changes what the plug-in renders; it must still stay in
      // the window.
      check(use, faultOn(use, FaultKind::Garbage), WhenRendered::kInsideWindow, tally);
    }
    check(use, faultOn(use, FaultKind::Status, kOfxStatErrMemory), WhenRendered::kAsReference,
          tally);
  }
  std::cout << tally.cases << " read cases, " << tally.failed << " failed\n";
  EXPECT_GT(tally.cases, 0);
}

TEST(HostileProperties, EveryWriteRefusedWithEachStatus) {
  Tally tally;
  std::cout << "Writes:\n";
  const OfxStatus refusals[] = {kOfxStatErrUnknown, kOfxStatErrValue, kOfxStatErrBadIndex,
                                kOfxStatErrMemory, kOfxStatFailed};
  for (const PropertyUse& use : recordedUses().properties) {
    if (use.access != Access::Write || !onTheRoad(use)) continue;
    for (OfxStatus status : refusals) {
      check(use, faultOn(use, FaultKind::Status, status), WhenRendered::kAsReference, tally);
    }
  }
  std::cout << tally.cases << " write cases, " << tally.failed << " failed\n";
  EXPECT_GT(tally.cases, 0);
}

}  // namespace
}  // namespace robust
