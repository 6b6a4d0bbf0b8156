#ifndef OFXS_REGISTRY_H
#define OFXS_REGISTRY_H
// Inside the library only: the registration records and what the dispatch keeps per plug-in.

#include <map>
#include <memory>
#include <string>

#include "ofxCore.h"
#include "ofxsEnums.h"
#include "ofxsImageEffectDescriptor.h"
#include "ofxsPluginFactory.h"

namespace OFX {
namespace Private {

struct RegisteredPlugin {
  PluginFactory* factory = nullptr;
  OfxPlugin* record = nullptr;
  // Descriptors of the describe actions, held until unload.
  std::unique_ptr<ImageEffectDescriptor> description;
  std::map<ContextEnum, std::unique_ptr<ImageEffectDescriptor>> contextDescriptions;
};

// Builds the records once (one per factory, in list order); later calls do nothing.
void buildRegistrations();

// Record nth, or null outside 0 .. count - 1 (also before the records are built).
OfxPlugin* registeredRecord(int nth);
int registeredCount();

// The plug-in registered under a unique id, or null.
RegisteredPlugin* findRegisteredPlugin(const char* uid);

}  // namespace Private
}  // namespace OFX

#endif
