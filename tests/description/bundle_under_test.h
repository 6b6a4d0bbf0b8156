// The built Recurva bundle as the description tests load it: through the host library, from its
// path, with fresh static state for every plug-in opened.
//
// Conventions: every helper opens the binary only when no copy of it is loaded in this process
// (checked with RTLD_NOLOAD), so each case starts from the bundle's static initialisation, and
// statuses are returned rather than thrown, so tests can assert on failed steps too.
#ifndef RECURVA_TESTS_DESCRIPTION_BUNDLE_UNDER_TEST_H
#define RECURVA_TESTS_DESCRIPTION_BUNDLE_UNDER_TEST_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "recurva/host/host.h"
#include "recurva/host/plugin.h"
#include "recurva/host/property_set.h"
#include "recurva/host/settings.h"

namespace recurva_test {

// The bundle's binary, Contents/Linux-x86-64/Recurva.ofx in the build tree.
std::string bundleBinary();

// Whether the bundle's binary is mapped into this process right now.
bool bundleIsLoaded();

// The status of a step that was not run: no OpenFX status has this value.
inline constexpr OfxStatus kStepNotRun = -1;

// A host with its settings and the bundle opened into it, taken as far as asked.
struct LoadedBundle {
  std::unique_ptr<recurva::host::Host> host;
  std::unique_ptr<recurva::host::Plugin> plugin;
  OfxStatus loadStatus = kStepNotRun;
  OfxStatus describeStatus = kStepNotRun;
  OfxStatus describeInContextStatus = kStepNotRun;

  ~LoadedBundle();  // the plug-in goes before its host
  LoadedBundle() = default;
  LoadedBundle(LoadedBundle&&) = default;
  LoadedBundle& operator=(LoadedBundle&&) = default;
};

enum class Step { Open, SetHost, Load, Describe, DescribeInContext };

// Opens the bundle in a new host and runs the OpenFX steps up to `last`, each only when the one
// before it answered kOfxStatOK. Throws std::runtime_error when the bundle is already loaded
// in this process, which would carry static state over from an earlier case.
LoadedBundle openBundle(const recurva::host::HostSettings& settings, Step last,
                        const std::string& context = kOfxImageEffectContextFilter);

// Runs `body` in a child process and returns what it reported: an empty string when it passed,
// its message otherwise, or how the child died. The child starts with this process's state, so
// it must be forked before the bundle is loaded here.
std::string runInChildProcess(const std::function<std::string()>& body);

// Names of the clip and parameter descriptors in definition order.
std::vector<std::string> clipNames(const recurva::host::Plugin& plugin, const std::string& context);
std::vector<std::string> paramNames(const recurva::host::Plugin& plugin,
                                    const std::string& context);

// The descriptor of one clip or parameter; std::out_of_range when it was not defined.
const recurva::host::PropertySet& clipDescriptor(const recurva::host::Plugin& plugin,
                                                 const std::string& context,
                                                 const std::string& clip);
const recurva::host::PropertySet& paramDescriptor(const recurva::host::Plugin& plugin,
                                                  const std::string& context,
                                                  const std::string& param);

// The names of the properties the plug-in wrote on a set.
std::vector<std::string> writtenProperties(const recurva::host::PropertySet& set);

// The names of the properties the plug-in tried to write on a set, in the order of the
// attempts, repeats included, whatever the host answered.
std::vector<std::string> attemptedProperties(const recurva::host::PropertySet& set);

// The attempts the host did not answer with kOfxStatOK, as "<property>: <status name>".
std::vector<std::string> failedWriteAttempts(const recurva::host::PropertySet& set);

}  // namespace recurva_test

#endif
