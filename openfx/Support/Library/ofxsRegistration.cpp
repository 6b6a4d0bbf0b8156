/*
 * Collects plug-in factories and presents them to the host as OfxPlugin records. Each factory adds
 * itself to a shared list when constructed; the first query by index, count or unique id turns
 * that list into records and a lookup map. Factories constructed after that build are not picked
 * up.
 */
#include <vector>

#include "ofxsRegistry.h"
#include "ofxsSuites.h"

namespace OFX {

PluginFactories::PluginFactories(PluginFactory* factory) { plugIDs().push_back(factory); }

// A function-local static is created on first use, so factories that are static objects in other
// source files can register in any initialisation order.
std::vector<PluginFactory*>& PluginFactories::plugIDs() {
  static std::vector<PluginFactory*> factories;
  return factories;
}

namespace Plugin {
void getPluginIDs(std::vector<PluginFactory*>&) {}
}  // namespace Plugin

namespace Private {
namespace {

struct Registry {
  bool built = false;
  // Kept for the bundle's life: the host holds pointers into it.
  std::vector<OfxPlugin> records;
  std::map<std::string, RegisteredPlugin> byUid;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void buildRegistrations() {
  Registry& r = registry();
  if (r.built) return;
  const std::vector<PluginFactory*>& factories = PluginFactories::plugIDs();
  // Sized once, before any pointer into it is taken.
  r.records.resize(factories.size());
  for (std::size_t i = 0; i < factories.size(); ++i) {
    PluginFactory* factory = factories[i];
    OfxPlugin& record = r.records[i];
    record.pluginApi = kOfxImageEffectPluginApi;
    record.apiVersion = kOfxImageEffectPluginApiVersion;
    record.pluginIdentifier = factory->getID().c_str();
    record.pluginVersionMajor = factory->getMajorVersion();
    record.pluginVersionMinor = factory->getMinorVersion();
    record.setHost = &setHost;
    record.mainEntry = factory->getMainEntry();
    // Factories with the same unique id share this entry and the last one wins, though each keeps
    // its own record.
    RegisteredPlugin& plugin = r.byUid[factory->getUID()];
    plugin.factory = factory;
    plugin.record = &record;
  }
  // Set last: if a factory throws, the half-filled records stay hidden and the next call starts
  // over.
  r.built = true;
}

OfxPlugin* registeredRecord(int nth) {
  Registry& r = registry();
  if (!r.built || nth < 0 || static_cast<std::size_t>(nth) >= r.records.size()) return nullptr;
  return &r.records[static_cast<std::size_t>(nth)];
}

int registeredCount() { return registry().built ? static_cast<int>(registry().records.size()) : 0; }

RegisteredPlugin* findRegisteredPlugin(const char* uid) {
  // The map lookup builds a std::string from uid, which must not be done from null.
  if (!uid) return nullptr;
  buildRegistrations();
  auto found = registry().byUid.find(uid);
  return found == registry().byUid.end() ? nullptr : &found->second;
}

}  // namespace Private
}  // namespace OFX

extern "C" {

// No exception may cross the C boundary, so a failed build reads as no plug-ins.
OfxExport int OfxGetNumberOfPlugins(void) {
  try {
    OFX::Private::buildRegistrations();
  } catch (...) {
    return 0;
  }
  return OFX::Private::registeredCount();
}

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  try {
    OFX::Private::buildRegistrations();
  } catch (...) {
    return nullptr;
  }
  return OFX::Private::registeredRecord(nth);
}
}
