#ifndef OFXS_PLUGIN_FACTORY_H
#define OFXS_PLUGIN_FACTORY_H
// Registration: the factory interface an effect implements, the helpers that give it its
// identity and main entry, and the static list the exported entry points read.
// A bundle defines one factory object per effect and one PluginFactories object that
// appends it to the list, both by static initialisation.

#include <cassert>
#include <sstream>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxsEnums.h"

namespace OFX {

class ImageEffect;
class ImageEffectDescriptor;

class PluginFactory {
 public:
  virtual ~PluginFactory() = default;
  // Called after the support layer's load step; default: nothing.
  virtual void load() {}
  // Called before the support layer's unload step; default: nothing.
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  // A new instance on the handle; it records itself there and the dispatch deletes it.
  virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual const std::string& getID() const = 0;
  virtual const std::string& getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  virtual OfxPluginEntryPoint* getMainEntry() = 0;
};

namespace Private {
// The action dispatch: routes an action to the factory whose unique id is uid, turns every
// exception into a status. Nothing thrown below it crosses into the host.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, const char* uid);
}  // namespace Private

// Identity of the factory class T: identifier, versions and the unique id, which is the
// identifier followed by the decimal major and minor versions. One object per class.
template <class T>
class FactoryMainEntryHelper {
 public:
  FactoryMainEntryHelper(const std::string& id, unsigned int major, unsigned int minor)
      : _id(id), _major(major), _minor(minor) {
    assert(uid().empty());
    uid() = id + toString(major) + toString(minor);
  }

  // The main entry the host calls for this factory.
  static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                             OfxPropertySetHandle outArgs) {
    return Private::mainEntryStr(action, handle, inArgs, outArgs, uid().c_str());
  }

 protected:
  static std::string& uid() {
    static std::string id;
    return id;
  }

  static std::string toString(unsigned int n) {
    std::ostringstream ss;
    ss << n;
    return ss.str();
  }

  std::string _id;
  unsigned int _major;
  unsigned int _minor;
};

// What a factory class derives from: its identity and the factory interface.
template <class T>
class PluginFactoryHelper : public FactoryMainEntryHelper<T>, public PluginFactory {
 public:
  PluginFactoryHelper(const std::string& id, unsigned int major, unsigned int minor)
      : FactoryMainEntryHelper<T>(id, major, minor) {}

  const std::string& getID() const override { return this->_id; }
  const std::string& getUID() const override { return FactoryMainEntryHelper<T>::uid(); }
  unsigned int getMajorVersion() const override { return this->_major; }
  unsigned int getMinorVersion() const override { return this->_minor; }
  OfxPluginEntryPoint* getMainEntry() override { return &FactoryMainEntryHelper<T>::mainEntry; }
};

// Appends a factory to the list of the bundle's factories.
class PluginFactories {
 public:
  explicit PluginFactories(PluginFactory* factory);
  static std::vector<PluginFactory*>& plugIDs();
};

namespace Plugin {
// A second registration hook; the static list above is the only one used.
void getPluginIDs(std::vector<PluginFactory*>& ids);
}  // namespace Plugin

}  // namespace OFX

extern "C" {
// The bundle's two exports. An index outside 0 .. count - 1 gives null.
OfxExport int OfxGetNumberOfPlugins(void);
OfxExport OfxPlugin* OfxGetPlugin(int nth);
}

#endif
