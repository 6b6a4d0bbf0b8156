#ifndef RECURVA_TESTS_SUPPORT_FAKE_HOST_H
#define RECURVA_TESTS_SUPPORT_FAKE_HOST_H
// An in-memory stand-in for the host's side of the suites, just enough to drive the support
// layer's own logic in unit tests. A test fixture derived from FakeHostTest gets a fresh host
// whose suite tables are installed in the layer's globals, as the load step would.
// Property sets are strict on reads (unknown name or wrong type: kOfxStatErrUnknown, bad
// index: kOfxStatErrBadIndex) and create a property on its first write.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ofxImageEffect.h"

namespace fake {

struct Property {
  char type = 'i';  // 'i' int, 'd' double, 's' string, 'p' pointer
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<void*> pointers;
  int dimension() const;
};

class PropSet {
 public:
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static PropSet* from(OfxPropertySetHandle h) { return reinterpret_cast<PropSet*>(h); }

  PropSet& ints(const std::string& name, std::vector<int> v);
  PropSet& doubles(const std::string& name, std::vector<double> v);
  PropSet& strings(const std::string& name, std::vector<std::string> v);
  PropSet& pointer(const std::string& name, void* v);

  bool has(const std::string& name) const { return props.count(name) != 0; }
  const Property& at(const std::string& name) const { return props.at(name); }

  std::map<std::string, Property> props;
  // A write of one of these properties answers the status instead.
  std::map<std::string, OfxStatus> refuseWrite;
  // Every accepted write, in order.
  std::vector<std::string> writes;
};

struct Param {
  std::string type;
  PropSet props;
  std::vector<double> value;  // one element per dimension
  int valueCalls = 0;
};

struct Host {
  // Host property set and the suites offered by fetchSuite.
  PropSet hostProps;
  std::set<std::string> suitesOffered;
  OfxHost record{};

  // Effect handles are PropSet pointers; the parameter set is the same for all.
  std::map<std::string, PropSet> clips;
  OfxStatus clipDefineStatus = kOfxStatOK;

  std::map<std::string, Param> params;
  OfxStatus paramDefineStatus = kOfxStatOK;

  // clipGetImage answers imageStatus and hands out image.
  OfxStatus imageStatus = kOfxStatOK;
  PropSet* image = nullptr;
  int imageFetches = 0;
  std::vector<OfxPropertySetHandle> released;

  int abortAnswer = 0;

  // Multithread suite: CPU count and its status; multiThread runs the calls one after the
  // other with threadMax = nThreads and answers multiThreadStatus.
  unsigned int nCPUs = 1;
  OfxStatus numCPUsStatus = kOfxStatOK;
  OfxStatus multiThreadStatus = kOfxStatOK;
  std::vector<unsigned int> multiThreadRequests;
};

// The current fake host; reset by FakeHostTest.
Host& host();

const OfxPropertySuiteV1* propertySuite();
const OfxImageEffectSuiteV1* effectSuite();
const OfxParameterSuiteV1* parameterSuite();
const OfxMultiThreadSuiteV1* multiThreadSuite();
// Fetched by the load step; their functions are never called here.
const OfxMemorySuiteV1* memorySuite();
const OfxMessageSuiteV1* messageSuite();

// The properties of an image as a host hands it over.
PropSet imageProps(const char* components, const char* depth, OfxRectI bounds, int rowBytes,
                   void* data, OfxPointD renderScale = {1.0, 1.0}, double par = 1.0);

inline OfxImageEffectHandle effectHandle(PropSet& props) {
  return reinterpret_cast<OfxImageEffectHandle>(&props);
}

}  // namespace fake

// Installs a fresh fake host's suites into the support layer, as a load would.
class FakeHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  fake::Host& host() { return fake::host(); }
};

#endif
