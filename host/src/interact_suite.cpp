// "OfxInteractSuite" version 1. This host draws nothing, so it offers the suite only for
// plug-ins that insist on fetching it; every function answers kOfxStatErrUnsupported.
#include "suites.h"

namespace recurva::host {
namespace {

OfxStatus unsupported(void*) { return kOfxStatErrUnsupported; }

// swap buffers, redraw, get property set: the three functions of version 1.
struct InteractSuiteStandIn {
  OfxStatus (*functions[3])(void*);
};

const InteractSuiteStandIn kInteractSuite = {{unsupported, unsupported, unsupported}};

}  // namespace

const void* interactSuite() { return &kInteractSuite; }

}  // namespace recurva::host
