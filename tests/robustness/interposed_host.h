// A host record that sits between the plug-in and the host library: the plug-in fetches its
// suites through it, and the property calls and selected suite calls it makes pass a fault plan
// first. With no plan armed it records what the plug-in asks of the host, so that tests can play
// a host that lacks, mistypes or refuses each of those things in turn.
//
// Conventions: a phase is the action being sent when a call comes ("OfxActionLoad", ...), set by
// the test around each step. A set's type is its "OfxPropType" ("OfxTypeImage", ...), empty for
// sets without one (the host's own set has one, action arguments do not). Only one interposer
// exists at a time, since the plug-in's suites are plain C tables.
#ifndef RECURVA_TESTS_ROBUSTNESS_INTERPOSED_HOST_H
#define RECURVA_TESTS_ROBUSTNESS_INTERPOSED_HOST_H

#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ofxCore.h"
#include "recurva/host/host.h"

namespace robust {

enum class Access { Read, Write };
enum class ValueType { String, Int, Double, Pointer, Dimension, Reset };

// One kind of property call the plug-in made.
struct PropertyUse {
  std::string phase;
  std::string setType;
  std::string property;
  Access access;
  ValueType valueType;
  int maxIndex = 0;  // the highest index read or written; count - 1 for the N calls

  // Uses are told apart by everything but the index.
  auto key() const { return std::tie(phase, setType, property, access, valueType); }
  bool operator<(const PropertyUse& other) const { return key() < other.key(); }
};

// A call of another suite: "clipGetImage", "paramGetValueAtTime", "multiThread", ...; name is
// the clip or parameter it names, when it names one.
struct SuiteCall {
  std::string phase;
  std::string function;
  std::string name;

  auto key() const { return std::tie(phase, function, name); }
  bool operator<(const SuiteCall& other) const { return key() < other.key(); }
};

enum class FaultKind {
  Missing,         // no such property: every call on it answers kOfxStatErrUnknown
  WrongType,       // it exists with another type: typed calls answer kOfxStatErrUnknown
  ShortDimension,  // it holds one element: index 1 and up answer kOfxStatErrBadIndex
  Garbage,         // reads succeed with a value no host should give (see interposed_host.cpp)
  Status,          // the call answers `status` and does nothing
  // Reads go to the host and succeed, then a string read answers `replacement` instead and a
  // pointer read the host's pointer plus one byte: a valid value, not the true one.
  Replaced,
};

const char* faultKindName(FaultKind kind);

// Applies to every call on the property during the phase, on sets of the given type, of the
// given access; a read fault also covers dimension queries of the property.
struct PropertyFault {
  std::string phase;
  std::string setType;
  std::string property;
  Access access;
  FaultKind kind;
  OfxStatus status = kOfxStatErrUnknown;
  std::string replacement;
};

// The suite call answers the status without reaching the host.
struct SuiteCallFault {
  SuiteCall call;
  OfxStatus status;
};

class InterposedHost {
 public:
  // Fetches its suites from `host`, which must outlive it.
  explicit InterposedHost(recurva::host::Host& host);
  ~InterposedHost();
  InterposedHost(const InterposedHost&) = delete;
  InterposedHost& operator=(const InterposedHost&) = delete;

  // The record to hand to the plug-in's setHost in place of the host library's.
  OfxHost* ofxHost() { return &record_; }

  void setPhase(const std::string& phase);
  void arm(std::vector<PropertyFault> propertyFaults, std::vector<SuiteCallFault> callFaults = {});
  void disarm();
  // From the n-th abort poll after this call on (0: the first), abort answers true; -1 never.
  void abortFromPoll(long n);
  // How many calls the armed faults answered since arm().
  long faultsApplied() const;

  // What the plug-in asked, since construction or forgetUses().
  std::set<PropertyUse> propertyUses() const;
  std::set<SuiteCall> suiteCalls() const;
  void forgetUses();

  // While on, every property read and suite call, in the order they came, as
  // "<function> <clip or parameter>" ("clipGetImage Output", "clipReleaseImage Source",
  // "paramGetValueAtTime spin") or "read <property> <set type>". Turning it on starts afresh.
  void recordSequence(bool on);
  std::vector<std::string> sequence() const;

  // For the C functions of the interposed suites.
  struct Decision {
    bool answered = false;  // the interposer answers; otherwise the host does
    OfxStatus status = kOfxStatOK;
    bool garbage = false;          // answered OK with a garbage value
    int dimension = -1;            // answered OK with this dimension
    bool replaced = false;         // the host's answer, then replaced (FaultKind::Replaced)
    const char* replacement = "";  // for a string
  };
  Decision onProperty(OfxPropertySetHandle set, const char* property, Access access, ValueType type,
                      int index);
  Decision onSuiteCall(const char* function, const std::string& name);
  void noteInSequence(const std::string& entry);
  // The clip an image handed out by clipGetImage came from; empty for one it does not know.
  void noteImage(OfxPropertySetHandle image, const std::string& clip);
  std::string clipOfImage(OfxPropertySetHandle image) const;
  bool abortNow();
  static InterposedHost& current();
  // The host's suite, or null when a "fetchSuite" fault names it.
  const void* realSuite(const char* name, int version) const;

 private:
  std::string setTypeOf(OfxPropertySetHandle set) const;

  recurva::host::Host& host_;
  OfxHost record_;
  mutable std::mutex mutex_;
  std::string phase_;
  std::vector<PropertyFault> propertyFaults_;
  std::vector<SuiteCallFault> callFaults_;
  long applied_ = 0;
  long abortFrom_ = -1;
  long abortPolls_ = 0;
  std::set<PropertyUse> propertyUses_;
  std::set<SuiteCall> suiteCalls_;
  bool recordingSequence_ = false;
  std::vector<std::string> sequence_;
  std::map<OfxPropertySetHandle, std::string> imageClips_;
};

std::ostream& operator<<(std::ostream& os, const PropertyUse& use);
std::ostream& operator<<(std::ostream& os, const SuiteCall& call);

}  // namespace robust

#endif
