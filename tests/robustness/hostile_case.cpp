#include "hostile_case.h"

#include <memory>
#include <sstream>

#include "bundle_session.h"

namespace robust {
namespace {

bool isPhase(const std::string& phase, const char* action) { return phase == action; }

// The frame rendered from scratch in a host that behaves.
std::string cleanRoadFailure() {
  BundleSession clean;
  const StepResult r = clean.runToRender();
  if (clean.exceptionsCrossed() != 0) return "an exception crossed into a clean host";
  if (!succeeded(r.status))
    return "a clean host then fails " + r.step + ": " + statusText(r.status);
  if (!clean.renderedAsReference()) return "a clean host then renders a wrong picture";
  return "";
}

// Renders again in the same session, with a new instance when `fresh`.
std::string sameSessionFailure(BundleSession& session, bool fresh) {
  if (fresh || session.instance() == nullptr || !session.instance()->created()) {
    const OfxStatus created = session.createInstance();
    if (!succeeded(created)) return "the next instance fails to create: " + statusText(created);
  }
  const OfxStatus rendered = session.render();
  if (!succeeded(rendered)) return "the next render fails: " + statusText(rendered);
  const ::testing::AssertionResult same = session.renderedAsReference();
  if (!same) return std::string("the next render is wrong: ") + same.message();
  if (session.unreleasedImages() != 0) return "the next render keeps images";
  if (session.exceptionsCrossed() != 0) return "an exception crossed into the host";
  return "";
}

}  // namespace

const HostUses& recordedUses() {
  static const HostUses uses = [] {
    BundleSession session;
    session.runToRender();
    session.destroyInstance();
    session.unload();
    return HostUses{session.interposer().propertyUses(), session.interposer().suiteCalls()};
  }();
  return uses;
}

CaseOutcome runHostileCase(const std::string& phase, const std::vector<PropertyFault>& properties,
                           const std::vector<SuiteCallFault>& calls, WhenRendered whenRendered) {
  CaseOutcome outcome;
  std::ostringstream failures;
  auto session = std::make_unique<BundleSession>();
  session->interposer().arm(properties, calls);
  StepResult r = session->runToRender();
  const bool rendered = r.step == kOfxImageEffectActionRender && succeeded(r.status);
  const bool renderWasSent = r.step == kOfxImageEffectActionRender && r.status != kNotSent;
  if (rendered && isPhase(phase, kOfxActionDestroyInstance)) {
    r = {kOfxActionDestroyInstance, session->destroyInstance()};
  } else if (rendered && isPhase(phase, kOfxActionUnload)) {
    session->destroyInstance();
    r = {kOfxActionUnload, session->unload()};
  }
  outcome.faultsApplied = session->interposer().faultsApplied();
  outcome.answer = r.step + ": " + statusText(r.status);

  if (session->exceptionsCrossed() != 0) failures << "an exception crossed into the host; ";
  if (session->unreleasedImages() != 0) failures << "images kept after the render; ";
  if (rendered && isPhase(phase, kOfxImageEffectActionRender) &&
      whenRendered == WhenRendered::kAsReference) {
    const ::testing::AssertionResult same = session->renderedAsReference();
    if (!same) failures << "answered OK with a wrong picture: " << same.message() << "; ";
  }
  if (renderWasSent && isPhase(phase, kOfxImageEffectActionRender)) {
    // Whatever the answer, nothing is written outside the window.
    const ::testing::AssertionResult inside = session->writtenInsideWindowOnly();
    if (!inside) failures << inside.message() << "; ";
  }
  if (outcome.faultsApplied == 0) failures << "the fault never reached the plug-in; ";

  // With the host behaving again: renders and instances go on in the same session; after a
  // load, description or unload fault the next host to load the bundle must inherit nothing.
  session->interposer().disarm();
  if (isPhase(phase, kOfxActionDestroyInstance) && !succeeded(r.status)) {
    // A destroy that failed on the host's side leaves the instance for the host to destroy
    // again; then it must go.
    const OfxStatus again = session->destroyAgain();
    if (!succeeded(again)) failures << "destroying again answers " << statusText(again) << "; ";
  }
  const bool described = r.step != kOfxActionLoad && r.step != kOfxActionDescribe &&
                         r.step != kOfxImageEffectActionDescribeInContext;
  std::string recovery;
  if (isPhase(phase, kOfxImageEffectActionRender) && described) {
    recovery = sameSessionFailure(*session, false);
  } else if ((isPhase(phase, kOfxActionCreateInstance) ||
              isPhase(phase, kOfxActionDestroyInstance)) &&
             described) {
    recovery = sameSessionFailure(*session, true);
  } else {
    session.reset();
    recovery = cleanRoadFailure();
  }
  if (!recovery.empty()) failures << recovery << "; ";
  outcome.failures = failures.str();
  return outcome;
}

}  // namespace robust
