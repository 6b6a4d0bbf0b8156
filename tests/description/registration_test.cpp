// The registration road as a host walks it right after dlopen: the two exported functions, the
// record, and the first action. Each case runs in a child process that opens the bundle for the
// first time, because the order of the first calls is the point and the records are built on
// the first of them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bundle_under_test.h"
#include "ofxImageEffect.h"

namespace recurva_test {
namespace {

using GetNumberOfPlugins = int (*)();
using GetPlugin = OfxPlugin* (*)(int);

// Failures collected in the child, one line each, handed back as its report.
class ChildReport {
 public:
  void expect(bool ok, const std::string& what) {
    if (!ok) text_ += what + "\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The binary opened by hand, the way a host does before it has any record.
struct RawBundle {
  void* library = nullptr;
  GetNumberOfPlugins numberOfPlugins = nullptr;
  GetPlugin plugin = nullptr;
};

RawBundle openRaw(ChildReport& report) {
  report.expect(!bundleIsLoaded(), "the bundle was already loaded before the case began");
  RawBundle raw;
  raw.library = dlopen(bundleBinary().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (raw.library == nullptr) {
    report.expect(false, std::string("dlopen failed: ") + dlerror());
    return raw;
  }
  raw.numberOfPlugins =
      reinterpret_cast<GetNumberOfPlugins>(dlsym(raw.library, "OfxGetNumberOfPlugins"));
  raw.plugin = reinterpret_cast<GetPlugin>(dlsym(raw.library, "OfxGetPlugin"));
  report.expect(raw.numberOfPlugins != nullptr, "OfxGetNumberOfPlugins is not exported");
  report.expect(raw.plugin != nullptr, "OfxGetPlugin is not exported");
  return raw;
}

bool usable(const RawBundle& raw) { return raw.numberOfPlugins && raw.plugin; }

// A top-level label, the maker's label and the effect's name "recurva", all lower case: each
// label a letter, then letters, digits and hyphens.
bool isReverseDomainName(const std::string& identifier) {
  std::vector<std::string> labels(1);
  for (const char c : identifier) {
    if (c == '.') {
      labels.emplace_back();
    } else {
      labels.back() += c;
    }
  }
  if (labels.size() != 3 || labels[2] != "recurva") return false;
  for (const std::string& label : labels) {
    if (label.empty() || label[0] < 'a' || label[0] > 'z') return false;
    for (const char c : label) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
  }
  return true;
}

void expectRecordFields(ChildReport& report, const OfxPlugin* record) {
  report.expect(record != nullptr, "OfxGetPlugin(0) returned null");
  if (record == nullptr) return;
  report.expect(record->pluginApi && std::string(record->pluginApi) == "OfxImageEffectPluginAPI",
                "pluginApi is not OfxImageEffectPluginAPI");
  report.expect(record->apiVersion == 1, "apiVersion is " + std::to_string(record->apiVersion));
  const std::string identifier = record->pluginIdentifier ? record->pluginIdentifier : "";
  report.expect(isReverseDomainName(identifier),
                "identifier \"" + identifier + "\" is not of the form tld.maker.recurva");
  report.expect(record->pluginVersionMajor == 1,
                "major version " + std::to_string(record->pluginVersionMajor));
  report.expect(record->pluginVersionMinor == 0,
                "minor version " + std::to_string(record->pluginVersionMinor));
  report.expect(record->setHost != nullptr, "setHost is null");
  report.expect(record->mainEntry != nullptr, "mainEntry is null");
}

TEST(Registration, CountIsOneBeforeAnyRecordIsAskedFor) {
  EXPECT_EQ(runInChildProcess([] {
              ChildReport report;
              RawBundle raw = openRaw(report);
              if (!usable(raw)) return report.text();
              report.expect(raw.numberOfPlugins() == 1, "count before OfxGetPlugin is not 1");
              expectRecordFields(report, raw.plugin(0));
              report.expect(raw.numberOfPlugins() == 1, "count after OfxGetPlugin is not 1");
              return report.text();
            }),
            "");
}

TEST(Registration, CountIsOneWhenTheRecordIsAskedForFirst) {
  EXPECT_EQ(runInChildProcess([] {
              ChildReport report;
              RawBundle raw = openRaw(report);
              if (!usable(raw)) return report.text();
              expectRecordFields(report, raw.plugin(0));
              report.expect(raw.numberOfPlugins() == 1, "count after OfxGetPlugin is not 1");
              return report.text();
            }),
            "");
}

TEST(Registration, EveryCallReturnsTheSameUnchangedRecord) {
  EXPECT_EQ(runInChildProcess([] {
              ChildReport report;
              RawBundle raw = openRaw(report);
              if (!usable(raw)) return report.text();
              OfxPlugin* first = raw.plugin(0);
              const OfxPlugin copy = first ? *first : OfxPlugin{};
              raw.numberOfPlugins();
              for (int call = 0; call < 3; ++call) {
                OfxPlugin* again = raw.plugin(0);
                report.expect(again == first, "OfxGetPlugin(0) returned another pointer");
                if (again == nullptr) continue;
                report.expect(again->pluginIdentifier == copy.pluginIdentifier &&
                                  again->setHost == copy.setHost &&
                                  again->mainEntry == copy.mainEntry,
                              "the record's contents changed between calls");
              }
              return report.text();
            }),
            "");
}

// Indices outside the table, asked before and after the records exist: null, and the table
// stays intact for index 0.
TEST(Registration, IndexOutsideTheTableReturnsNull) {
  EXPECT_EQ(runInChildProcess([] {
              ChildReport report;
              RawBundle raw = openRaw(report);
              if (!usable(raw)) return report.text();
              const int outside[] = {1, -1, 2, INT_MAX, INT_MIN};
              for (int index : outside) {
                report.expect(raw.plugin(index) == nullptr,
                              "OfxGetPlugin(" + std::to_string(index) + ") is not null");
              }
              expectRecordFields(report, raw.plugin(0));
              for (int index : outside) {
                report.expect(raw.plugin(index) == nullptr,
                              "OfxGetPlugin(" + std::to_string(index) +
                                  ") is not null once the records exist");
              }
              report.expect(raw.numberOfPlugins() == 1, "count changed after bad indices");
              return report.text();
            }),
            "");
}

// The host library reads the same record a raw host sees.
TEST(Registration, HostLibraryReadsTheRecord) {
  EXPECT_EQ(runInChildProcess([] {
              ChildReport report;
              LoadedBundle bundle = openBundle({}, Step::Open);
              const OfxPlugin& record = bundle.plugin->record();
              expectRecordFields(report, &record);
              report.expect(bundle.plugin->numberOfPlugins() == 1, "host counts another number");
              report.expect(bundle.plugin->identifier() == record.pluginIdentifier,
                            "identifier() differs from the record");
              report.expect(
                  bundle.plugin->versionMajor() == 1 && bundle.plugin->versionMinor() == 0,
                  "host reads another version");
              return report.text();
            }),
            "");
}

// Load needs the host's suites, which come through setHost; without it the bundle has nothing
// to fetch them from. The failed load must not spoil a later, proper one.
TEST(Registration, LoadBeforeSetHostIsABadHandle) {
  EXPECT_EQ(runInChildProcess([] {
              ChildReport report;
              LoadedBundle bundle = openBundle({}, Step::Open);
              const OfxStatus early = bundle.plugin->load();
              report.expect(early == kOfxStatErrBadHandle,
                            "load before setHost answered " + std::to_string(early));
              bundle.plugin->setHost();
              const OfxStatus proper = bundle.plugin->load();
              report.expect(proper == kOfxStatOK,
                            "load after setHost answered " + std::to_string(proper));
              return report.text();
            }),
            "");
}

// A failed action leaves the registration as it was.
TEST(Registration, FailedLoadLeavesTheRecordAlone) {
  EXPECT_EQ(runInChildProcess([] {
              ChildReport report;
              recurva::host::HostSettings settings;
              settings.missingSuites = {"OfxParameterSuite"};
              LoadedBundle bundle = openBundle(settings, Step::SetHost);
              void* library = dlopen(bundleBinary().c_str(), RTLD_LAZY | RTLD_NOLOAD);
              GetPlugin plugin =
                  reinterpret_cast<GetPlugin>(library ? dlsym(library, "OfxGetPlugin") : nullptr);
              report.expect(plugin != nullptr, "the opened bundle has no OfxGetPlugin");
              if (plugin == nullptr) return report.text();
              OfxPlugin* before = plugin(0);
              const OfxStatus status = bundle.plugin->load();
              report.expect(status == kOfxStatErrMissingHostFeature,
                            "load without the parameter suite answered " + std::to_string(status));
              report.expect(plugin(0) == before, "the record moved after a failed load");
              expectRecordFields(report, plugin(0));
              dlclose(library);
              return report.text();
            }),
            "");
}

}  // namespace
}  // namespace recurva_test
