// One hostile-host case: the whole OpenFX road of the fixed frame with faults armed for one
// action, what the plug-in answered, and whether the bundle renders the frame correctly once the
// host behaves again.
#ifndef RECURVA_TESTS_ROBUSTNESS_HOSTILE_CASE_H
#define RECURVA_TESTS_ROBUSTNESS_HOSTILE_CASE_H

#include <set>
#include <string>
#include <vector>

#include "interposed_host.h"

namespace robust {

// What the road of the frame asks of the host, recorded on a well-behaved one: from load to
// unload, with one render.
struct HostUses {
  std::set<PropertyUse> properties;
  std::set<SuiteCall> calls;
};
const HostUses& recordedUses();

// How a succeeded render must look under the fault.
enum class WhenRendered {
  kAsReference,   // the fault was harmless: the frame as the reference renders it
  kInsideWindow,  // the fault changed what the plug-in knows: anything, but only in the window
};

struct CaseOutcome {
  std::string answer;      // "<action>: <status>" of the step that ended the road
  std::string failures;    // empty when every check held; else what did not
  long faultsApplied = 0;  // how many host calls the faults answered
};

// Arms the faults (each names its phase), runs the road up to the render, then destroy and
// unload when the faults aim there, checks what came back and, with the faults gone, that the
// bundle still renders the frame as the reference does.
CaseOutcome runHostileCase(const std::string& phase, const std::vector<PropertyFault>& properties,
                           const std::vector<SuiteCallFault>& calls, WhenRendered whenRendered);

}  // namespace robust

#endif
