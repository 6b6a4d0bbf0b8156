// Opening a bundle: the binary, its two exports and its registration record, checked before
// anything is called; and the actions of loading and describing it.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "binary_header.h"
#include "call_context.h"
#include "host_state.h"
#include "library_loader.h"
#include "plugin_state.h"
#include "recurva/host/host_error.h"
#include "recurva/host/plugin.h"

namespace recurva::host {
namespace {

// Turns a path into a usable plug-in and carries the host's actions to it. Plugin::open finds the
// binary, checks its headers, opens it, claims its library handle in a process-wide set and checks
// the record, all before a Plugin exists. PluginState then owns the library, the record pointer
// and the descriptors, and its send() carries every action sent here. The plug-in needs setHost,
// load, describe and describeInContext in that order, which loadAndDescribe follows; the accessors
// at the end read the descriptors those actions filled.
constexpr const char* kBundleSuffix = ".ofx.bundle";

// Binaries open in this process. A plug-in keeps one host pointer for the whole binary, so a
// second Plugin on the same binary would take it over from the first.
std::mutex gOpenMutex;
// Holds loader handles, guarded by gOpenMutex. The system loader answers a second open of the same
// binary with the same handle, which is how a duplicate is noticed even when its path is spelled
// differently.
std::set<void*> gOpenLibraries;

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
// Paths are taken as UTF-8 on every platform.
bool isRegularFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::u8path(path), error);
}

// For a bundle without this platform's binary: the platform folders it does have.
std::string platformFoldersOf(const std::string& bundle) {
  // Serves only the text of an error message, so file system errors become a short answer or a
  // shorter list and do not replace the error being reported.
  std::error_code error;
  if (!fs::is_directory(fs::u8path(bundle), error)) return "no such folder";
  const fs::path contents = fs::u8path(bundle) / "Contents";
  if (!fs::is_directory(contents, error)) return "the bundle has no Contents folder";
  std::vector<std::string> names;
  for (fs::directory_iterator it(contents, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from the loop's error: one entry that cannot be examined is skipped without
    // ending the scan.
    std::error_code kind;
    const std::string name = it->path().filename().u8string();
    if (it->is_directory(kind) && name != "Resources") names.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the message the same from run to run.
  std::sort(names.begin(), names.end());
  if (names.empty()) return "Contents has no platform folder";
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return "Contents has " + list;
}

}  // namespace

const char* bundleArchitectureFolder() { return RECURVA_BUNDLE_ARCH; }

// Folders from the variable come before the platform's defaults, and null counts as empty. Empty
// entries are dropped: with ':' as separator, "/a::/b" gives "/a" (0 to 2), nothing at 3, then
// "/b" (4 to 6), and start becomes 7, past the size of 6, which ends the loop.
std::vector<std::string> pluginSearchFolders(const char* ofxPluginPath) {
  std::vector<std::string> folders;
  const std::string paths = ofxPluginPath != nullptr ? ofxPluginPath : "";
  const char separator = platform::pluginPathSeparator();
  std::size_t start = 0;
  while (start <= paths.size()) {
    std::size_t end = paths.find(separator, start);
    if (end == std::string::npos) end = paths.size();
    if (end > start) folders.push_back(paths.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& folder : platform::defaultPluginFolders()) folders.push_back(folder);
  return folders;
}

// "/p/Foo.ofx.bundle/" loses its trailing separator, its base "Foo.ofx.bundle" loses the 11
// characters of the suffix, and the result is "/p/Foo.ofx.bundle/Contents/", the architecture
// folder and "/Foo.ofx". The binary must therefore be named after the bundle folder.
std::string bundleBinaryPath(const std::string& bundleOrBinary) {
  std::string folder = bundleOrBinary;
  while (folder.size() > 1 && platform::isPathSeparator(folder.back())) folder.pop_back();
  // Anything else is taken as the binary itself and returned exactly as given; open() relies on
  // that to tell the two cases apart.
  if (!endsWith(folder, kBundleSuffix)) return bundleOrBinary;
  std::size_t start = folder.size();
  while (start > 0 && !platform::isPathSeparator(folder[start - 1])) --start;
  const std::string base = folder.substr(start);
  const std::string name = base.substr(0, base.size() - std::strlen(kBundleSuffix));
  return folder + "/Contents/" + RECURVA_BUNDLE_ARCH + "/" + name + ".ofx";
}

// hostOwner keeps the host's state alive as long as this object, and hostState refers into it, so
// hostOwner has to be initialised first.
PluginState::PluginState(Host& host, std::string path, std::string binaryPath, void* library)
    : host(host),
      hostOwner(host.state()),
      hostState(*hostOwner),
      path(std::move(path)),
      binaryPath(std::move(binaryPath)),
      library(library) {}

// Order matters: unload runs the plug-in's code, so it goes out while the descriptors and the
// library still exist, and the library is closed last.
PluginState::~PluginState() {
  if (loaded) send(kOfxActionUnload, nullptr, nullptr, nullptr, nullptr);
  contextDescriptors.clear();
  descriptor.reset();
  if (library != nullptr) {
    {
      std::lock_guard lock(gOpenMutex);
      // Erased before closing, because once a library is closed the loader may give the same
      // handle value to another binary, whose entry would then be the one removed.
      gOpenLibraries.erase(library);
    }
    platform::closeLibrary(library);
  }
}

OfxStatus PluginState::send(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs, InstanceState* instance) {
  // Marks this thread as working for the host and instance until the action returns, so that
  // multiThread calls made inside it are credited to them. A nested action restores the outer
  // context when it ends.
  CallScope scope({&hostState, instance});
  try {
    return record->mainEntry(action, handle, inArgs, outArgs);
  } catch (...) {
    // An exception crossing the C boundary is the plug-in's fault; the host goes on.
    exceptionsCrossed.fetch_add(1, std::memory_order_relaxed);
    return kOfxStatErrFatal;
  }
}

// Null when the context was never described. The pointer lasts until the same context is described
// again, which replaces the object.
EffectObject* PluginState::contextDescriptor(const std::string& context) const {
  auto found = contextDescriptors.find(context);
  return found == contextDescriptors.end() ? nullptr : found->second.get();
}

// Each failure throws a HostError naming the step that failed: bundle, binary, dlopen, exports or
// record. The index counts from 0 within the binary.
std::unique_ptr<Plugin> Plugin::open(Host& host, const std::string& path, int index) {
  const std::string binary = bundleBinaryPath(path);
  if (!isRegularFile(binary)) {
    // Equal paths mean the caller named a binary and not a bundle, so there are no platform
    // folders to list.
    if (binary == path) throw HostError(path, "bundle", "no such file");
    throw HostError(path, "bundle",
                    "no binary at " + binary + " (" + platformFoldersOf(path) + ")");
  }
  // The system loader maps what the headers describe: a truncated file would be read past its
  // end, so its headers are checked against its size first.
  const std::string problem = binaryHeaderProblem(binary, nativeBinaryKind());
  if (!problem.empty()) throw HostError(path, "binary", binary + ": " + problem);
  std::string reason;
  void* library = platform::openLibrary(binary, &reason);
  if (library == nullptr) throw HostError(path, "dlopen", reason);
  {
    std::lock_guard lock(gOpenMutex);
    // A failed insert means another Plugin holds this handle. Closing here gives back only the
    // reference this open added; the first Plugin's library and its entry in the set stay.
    if (!gOpenLibraries.insert(library).second) {
      platform::closeLibrary(library);
      throw HostError(path, "dlopen", "the binary is already open in another Plugin");
    }
  }
  // From here on the state owns the library and closes it on every way out.
  auto state = std::make_shared<PluginState>(host, path, binary, library);

  using CountFunction = int (*)();
  using GetFunction = OfxPlugin* (*)(int);
  auto count =
      reinterpret_cast<CountFunction>(platform::librarySymbol(library, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<GetFunction>(platform::librarySymbol(library, "OfxGetPlugin"));
  if (count == nullptr) throw HostError(path, "exports", "OfxGetNumberOfPlugins missing");
  if (get == nullptr) throw HostError(path, "exports", "OfxGetPlugin missing");

  state->numberOfPlugins = count();
  // A count of zero or less refuses every index, so OfxGetPlugin is asked only for records the
  // binary says it has.
  if (index < 0 || index >= state->numberOfPlugins) {
    throw HostError(path, "record",
                    "OfxGetNumberOfPlugins() returned " + std::to_string(state->numberOfPlugins) +
                        ", no plug-in " + std::to_string(index));
  }
  OfxPlugin* record = get(index);
  const std::string call = "OfxGetPlugin(" + std::to_string(index) + ")";
  if (record == nullptr) throw HostError(path, "record", call + " returned null");
  // Null is tested first since strcmp would read through it; a nonzero strcmp result means the
  // names differ.
  if (record->pluginApi == nullptr || std::strcmp(record->pluginApi, kOfxImageEffectPluginApi)) {
    throw HostError(path, "record",
                    "plug-in API is \"" +
                        std::string(record->pluginApi ? record->pluginApi : "(null)") + "\", not " +
                        kOfxImageEffectPluginApi);
  }
  if (record->apiVersion != kOfxImageEffectPluginApiVersion) {
    throw HostError(path, "record",
                    "API version " + std::to_string(record->apiVersion) + ", not 1");
  }
  // These three are used later without another test: the identifier is copied into a string and
  // both functions are called directly.
  if (record->pluginIdentifier == nullptr) throw HostError(path, "record", "no identifier");
  if (record->setHost == nullptr) throw HostError(path, "record", "no setHost");
  if (record->mainEntry == nullptr) throw HostError(path, "record", "no main entry");
  // The record belongs to the plug-in's binary and is valid only while the library is open.
  state->record = record;
  return std::unique_ptr<Plugin>(new Plugin(std::move(state)));
}

Plugin::Plugin(std::shared_ptr<PluginState> state) : state_(std::move(state)) {}

// The state is shared, so unloading and closing happen when its last holder lets go, which may be
// after this.
Plugin::~Plugin() = default;

Host& Plugin::host() { return state_->host; }
const std::string& Plugin::path() const { return state_->path; }
const std::string& Plugin::binaryPath() const { return state_->binaryPath; }
int Plugin::numberOfPlugins() const { return state_->numberOfPlugins; }
const OfxPlugin& Plugin::record() const { return *state_->record; }
std::string Plugin::identifier() const { return state_->record->pluginIdentifier; }
unsigned Plugin::versionMajor() const { return state_->record->pluginVersionMajor; }
unsigned Plugin::versionMinor() const { return state_->record->pluginVersionMinor; }
bool Plugin::loaded() const { return state_->loaded; }
long Plugin::exceptionsCrossed() const {
  return state_->exceptionsCrossed.load(std::memory_order_relaxed);
}

// Must come before load, as the plug-in reaches the host's suites through this record.
void Plugin::setHost() { state_->record->setHost(state_->hostState.record()); }

// Passes the action on without interpreting it: a load or unload sent this way does not change
// loaded().
OfxStatus Plugin::action(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                         OfxPropertySetHandle outArgs) {
  return state_->send(action, handle, inArgs, outArgs, nullptr);
}

OfxStatus Plugin::load() {
  OfxStatus status = state_->send(kOfxActionLoad, nullptr, nullptr, nullptr, nullptr);
  // A default reply counts as success. An exception arrives here as kOfxStatErrFatal and leaves
  // the plug-in not loaded, so the destructor sends no unload.
  state_->loaded = status == kOfxStatOK || status == kOfxStatReplyDefault;
  return status;
}

OfxStatus Plugin::unload() {
  OfxStatus status = state_->send(kOfxActionUnload, nullptr, nullptr, nullptr, nullptr);
  // Cleared whatever the answer, so that the destructor does not send unload a second time.
  state_->loaded = false;
  return status;
}

OfxStatus Plugin::describe() {
  // Each call starts from a fresh descriptor, which ends the life of references and handles
  // obtained from the previous one. Context descriptors made earlier are kept as they were.
  state_->descriptor =
      std::make_unique<EffectObject>(state_->hostState, ObjectKind::EffectDescriptor, identifier());
  state_->descriptor->properties.put(kOfxPluginPropFilePath, state_->path);
  return state_->send(kOfxActionDescribe, state_->descriptor->handle(), nullptr, nullptr, nullptr);
}

OfxStatus Plugin::describeInContext(const std::string& context) {
  auto descriptor =
      std::make_unique<EffectObject>(state_->hostState, ObjectKind::EffectDescriptor, identifier());
  // The context starts from what describe declared, and the plug-in adds to its own copy. Without
  // a describe it gets only the file path.
  if (state_->descriptor != nullptr) {
    descriptor->properties.copyFrom(state_->descriptor->properties);
  } else {
    descriptor->properties.put(kOfxPluginPropFilePath, state_->path);
  }
  PropertyStore inArgs(state_->hostState.settings(),
                       *actionInArgsTable(kOfxImageEffectActionDescribeInContext),
                       {ObjectKind::ActionInArgs, kOfxImageEffectActionDescribeInContext, "", ""});
  inArgs.put(kOfxImageEffectPropContext, context);
  EffectObject* raw = descriptor.get();
  // Stored before the action is sent; raw stays valid because the map takes over the object
  // without moving it.
  state_->contextDescriptors[context] = std::move(descriptor);
  return state_->send(kOfxImageEffectActionDescribeInContext, raw->handle(), inArgs.handle(),
                      nullptr, nullptr);
}

void Plugin::loadAndDescribe(const std::string& context) {
  // Throws at the first step answered with anything but OK or the default reply, so later steps
  // are not sent. After a failed describe the plug-in still counts as loaded and gets its unload
  // from the destructor.
  auto check = [&](const std::string& step, OfxStatus status) {
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
      throw HostError(path(), step, "plug-in answered " + statusName(status));
    }
  };
  setHost();
  check("load", load());
  check("describe", describe());
  check("describeInContext(" + context + ")", describeInContext(context));
}

const PropertySet& Plugin::effectDescriptor() const {
  if (state_->descriptor == nullptr) throw std::logic_error("the plug-in is not described yet");
  return state_->descriptor->properties;
}

OfxImageEffectHandle Plugin::effectDescriptorHandle() const {
  if (state_->descriptor == nullptr) throw std::logic_error("the plug-in is not described yet");
  return state_->descriptor->handle();
}

// Tells that the action was sent for this context, whatever the plug-in answered.
bool Plugin::describedIn(const std::string& context) const {
  return state_->contextDescriptor(context) != nullptr;
}

namespace {

// Turns a missing context into a logic_error for the accessors below, since asking before
// describing is the caller's mistake.
EffectObject& describedContext(const PluginState& state, const std::string& context) {
  EffectObject* descriptor = state.contextDescriptor(context);
  if (descriptor == nullptr) {
    throw std::logic_error("the plug-in is not described in context " + context);
  }
  return *descriptor;
}

}  // namespace

const PropertySet& Plugin::contextDescriptor(const std::string& context) const {
  return describedContext(*state_, context).properties;
}

OfxImageEffectHandle Plugin::contextDescriptorHandle(const std::string& context) const {
  return describedContext(*state_, context).handle();
}

const PropertySet& Plugin::paramSetDescriptor(const std::string& context) const {
  return describedContext(*state_, context).paramSet.properties;
}

// Clips come in the order in which the plug-in defined them; a context without clips gives an
// empty list.
std::vector<ClipDescriptorView> Plugin::clipDescriptors(const std::string& context) const {
  std::vector<ClipDescriptorView> views;
  for (const auto& clip : describedContext(*state_, context).clips) {
    views.push_back({clip->name, clip->properties});
  }
  return views;
}

std::vector<ParamDescriptorView> Plugin::paramDescriptors(const std::string& context) const {
  std::vector<ParamDescriptorView> views;
  for (const auto& param : describedContext(*state_, context).paramSet.params) {
    views.push_back({param->name, param->type, param->properties});
  }
  return views;
}

}  // namespace recurva::host
