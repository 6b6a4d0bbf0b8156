/*
 * Loads the plug-in binary into a test host step by step and reads back what it described.
 * openBundle refuses to run while a copy is mapped, so a case must let go of its LoadedBundle
 * before the next one opens; runInChildProcess instead gives a body its own process and brings its
 * report back through a pipe. The other helpers find descriptors by name or turn descriptors and
 * property sets into lists of strings that tests can compare.
 */
#include "bundle_under_test.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "recurva/host/host_error.h"

namespace recurva_test {

using recurva::host::Host;
using recurva::host::HostSettings;
using recurva::host::Plugin;
using recurva::host::PropertySet;

std::string bundleBinary() { return RECURVA_BUNDLE_BINARY; }

bool bundleIsLoaded() {
  // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking does not
  // load it.
  void* handle = dlopen(bundleBinary().c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // drops the reference RTLD_NOLOAD just took
  return true;
}

// A moved-from bundle holds two null pointers, so both resets do nothing there.
LoadedBundle::~LoadedBundle() {
  plugin.reset();
  host.reset();
}

LoadedBundle openBundle(const HostSettings& settings, Step last, const std::string& context) {
  if (bundleIsLoaded()) {
    throw std::runtime_error("the bundle is still loaded from an earlier case: " + bundleBinary());
  }
  LoadedBundle bundle;
  // The host lives on the heap, so its address stays the same when the bundle is moved out to the
  // caller.
  bundle.host = std::make_unique<Host>(settings);
  bundle.plugin = Plugin::open(*bundle.host, bundleBinary());
  if (last == Step::Open) return bundle;
  bundle.plugin->setHost();
  if (last == Step::SetHost) return bundle;
  bundle.loadStatus = bundle.plugin->load();
  // Returning early leaves the later statuses at kStepNotRun, so a test can tell a step that
  // failed from one that was not reached.
  if (last == Step::Load || bundle.loadStatus != kOfxStatOK) return bundle;
  bundle.describeStatus = bundle.plugin->describe();
  if (last == Step::Describe || bundle.describeStatus != kOfxStatOK) return bundle;
  bundle.describeInContextStatus = bundle.plugin->describeInContext(context);
  return bundle;
}

namespace {

// Reads until every write end of the pipe is closed. A read interrupted by a signal is retried;
// another error ends the text with what has arrived.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace

std::string runInChildProcess(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::string("pipe failed: ") + std::strerror(errno);
  pid_t child = fork();
  if (child < 0) return std::string("fork failed: ") + std::strerror(errno);
  if (child == 0) {
    close(fds[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    } catch (...) {
      report = "unknown exception";
    }
    writeAll(fds[1], report);
    close(fds[1]);
    _exit(0);  // no static destructors or gtest teardown of the parent's copy
  }
  // The parent must drop its own write end, or readAll would wait forever for the end of the pipe.
  close(fds[1]);
  // Reading comes before waiting: a report larger than the pipe's buffer would block the child in
  // write while the parent waited for it to exit.
  std::string report = readAll(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Whatever the child reported before dying is kept in front of the cause; a crash by SIGSEGV
  // adds "child killed by signal 11".
  if (WIFSIGNALED(status)) {
    return report + "child killed by signal " + std::to_string(WTERMSIG(status));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return report + "child exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return report;
}

std::vector<std::string> clipNames(const Plugin& plugin, const std::string& context) {
  std::vector<std::string> names;
  for (const auto& clip : plugin.clipDescriptors(context)) names.push_back(clip.name);
  return names;
}

std::vector<std::string> paramNames(const Plugin& plugin, const std::string& context) {
  std::vector<std::string> names;
  for (const auto& param : plugin.paramDescriptors(context)) names.push_back(param.name);
  return names;
}

const PropertySet& clipDescriptor(const Plugin& plugin, const std::string& context,
                                  const std::string& clip) {
  for (const auto& view : plugin.clipDescriptors(context)) {
    if (view.name == clip) return view.properties;
  }
  throw std::out_of_range("no clip descriptor " + clip);
}

const PropertySet& paramDescriptor(const Plugin& plugin, const std::string& context,
                                   const std::string& param) {
  for (const auto& view : plugin.paramDescriptors(context)) {
    if (view.name == param) return view.properties;
  }
  throw std::out_of_range("no parameter descriptor " + param);
}

std::vector<std::string> writtenProperties(const PropertySet& set) {
  std::vector<std::string> written;
  for (const auto& name : set.names()) {
    if (set.wasSet(name)) written.push_back(name);
  }
  return written;
}

std::vector<std::string> attemptedProperties(const PropertySet& set) {
  std::vector<std::string> names;
  for (const auto& attempt : set.attemptedWrites()) names.push_back(attempt.property);
  return names;
}

// An empty list means that no write was refused, which is also the answer when nothing was
// written.
std::vector<std::string> failedWriteAttempts(const PropertySet& set) {
  std::vector<std::string> failed;
  for (const auto& attempt : set.attemptedWrites()) {
    if (attempt.status != kOfxStatOK) {
      failed.push_back(attempt.property + ": " + recurva::host::statusName(attempt.status));
    }
  }
  return failed;
}

}  // namespace recurva_test
