// One plug-in of a bundle, loaded into a host: the binary opened with dlopen, its registration
// record, the actions sent to it and what it declared while describing itself.
//
// Conventions: the path given to open() is either the NAME.ofx.bundle folder or the binary
// itself; errors name that path. Actions return the plug-in's status unchanged; only open()
// and loadAndDescribe() throw (HostError). An exception that leaves the plug-in's main entry is
// caught, answered as kOfxStatErrFatal and counted (exceptionsCrossed): the status alone cannot
// tell it, since a plug-in may hand that status back from a host call. A bundle binary is
// loaded once per process, so open it from one Plugin at a time. Instances share the opened
// binary with their Plugin: when the last of them goes, the host sends the unload action (if
// load succeeded) and closes it, so the OpenFX order holds whatever order they are destroyed in.
#ifndef RECURVA_HOST_PLUGIN_H
#define RECURVA_HOST_PLUGIN_H

#include <memory>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "recurva/host/host.h"
#include "recurva/host/host_error.h"
#include "recurva/host/property_set.h"

namespace recurva::host {

// <dir>/Contents/<platform>/<NAME>.ofx for a folder <dir> named NAME.ofx.bundle (a trailing
// slash is allowed); any other path is returned unchanged, taken to be the binary. The platform
// folder is bundleArchitectureFolder().
std::string bundleBinaryPath(const std::string& bundleOrBinary);

// The folder under Contents/ holding this platform's binaries, fixed when the host library is
// built: "Linux-x86-64", "Linux-aarch64" or "Win64".
const char* bundleArchitectureFolder();

// Where to look for bundles: the folders of OFX_PLUGIN_PATH's value (may be null), split by
// the platform's separator (':', ';' on Windows), empty entries skipped, then the platform's
// own folder (/usr/OFX/Plugins; C:\Program Files\Common Files\OFX\Plugins on Windows).
std::vector<std::string> pluginSearchFolders(const char* ofxPluginPath);

struct ClipDescriptorView {
  std::string name;
  const PropertySet& properties;
};

struct ParamDescriptorView {
  std::string name;
  std::string type;  // "OfxParamTypeDouble", ...
  const PropertySet& properties;
};

class PluginState;

class Plugin {
 public:
  // Opens the binary, checks that it exports OfxGetNumberOfPlugins and OfxGetPlugin and reads
  // record `index`: API "OfxImageEffectPluginAPI", version 1, an identifier, setHost and a main
  // entry. Sends no action and does not call setHost.
  static std::unique_ptr<Plugin> open(Host& host, const std::string& path, int index = 0);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  Host& host();  // valid while the Host object lives
  const std::string& path() const;
  const std::string& binaryPath() const;
  int numberOfPlugins() const;

  // The registration record.
  const OfxPlugin& record() const;
  std::string identifier() const;
  unsigned versionMajor() const;
  unsigned versionMinor() const;

  // The steps of the OpenFX order, each once, each answering the plug-in's status.
  void setHost();
  OfxStatus load();
  OfxStatus describe();  // on a fresh effect descriptor
  // On a fresh descriptor that starts as a copy of what describe left.
  OfxStatus describeInContext(const std::string& context);
  OfxStatus unload();
  bool loaded() const;
  // Actions of this plug-in and its instances that an exception left instead of a status.
  long exceptionsCrossed() const;

  // setHost, load, describe and describeInContext(context); throws HostError naming the step
  // that failed and the status ("<path>: describe: plug-in answered kOfxStatFailed").
  // kOfxStatOK and kOfxStatReplyDefault count as success.
  void loadAndDescribe(const std::string& context = kOfxImageEffectContextFilter);

  // Any action, raw: the handle and argument sets are passed through as they are.
  OfxStatus action(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs);

  // What the plug-in declared; std::logic_error before the step that makes it.
  const PropertySet& effectDescriptor() const;
  OfxImageEffectHandle effectDescriptorHandle() const;
  bool describedIn(const std::string& context) const;
  const PropertySet& contextDescriptor(const std::string& context) const;
  OfxImageEffectHandle contextDescriptorHandle(const std::string& context) const;
  const PropertySet& paramSetDescriptor(const std::string& context) const;
  // In definition order.
  std::vector<ClipDescriptorView> clipDescriptors(const std::string& context) const;
  std::vector<ParamDescriptorView> paramDescriptors(const std::string& context) const;

  friend class InstanceState;  // the library's own access to what the plug-in declared

 private:
  const std::shared_ptr<PluginState>& state() { return state_; }

  explicit Plugin(std::shared_ptr<PluginState> state);
  std::shared_ptr<PluginState> state_;
};

}  // namespace recurva::host

#endif
