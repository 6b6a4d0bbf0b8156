// Opening bundles: where the binary is found, how every kind of broken bundle is refused, and
// that a plug-in answering with errors is reported at the step that failed.
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "scripted_fixture.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

// The answer is worked out from the text of the path, and none of these files need exist. A name
// ending in .ofx.bundle gets the inner folders and its own name without .bundle, so
// Two.Dots.ofx.bundle leads to Two.Dots.ofx; a trailing slash makes no difference. Other paths
// come back as given.
TEST(BundleBinaryPath, FindsTheBinaryInsideABundleFolder) {
  struct Case {
    const char* given;
    const char* binary;
  };
  const Case cases[] = {
      {"plugins/Recurva.ofx.bundle",
       "plugins/Recurva.ofx.bundle/Contents/Linux-x86-64/Recurva.ofx"},
      {"plugins/Recurva.ofx.bundle/",
       "plugins/Recurva.ofx.bundle/Contents/Linux-x86-64/Recurva.ofx"},
      {"Two.Dots.ofx.bundle", "Two.Dots.ofx.bundle/Contents/Linux-x86-64/Two.Dots.ofx"},
      {"/abs/Recurva.ofx", "/abs/Recurva.ofx"},  // the binary itself
      {"somewhere/else", "somewhere/else"},
  };
  for (const Case& c : cases) EXPECT_EQ(bundleBinaryPath(c.given), c.binary) << c.given;
}

// The value is passed in as an argument, so the test need not change the environment. "/a:/b c:/d"
// gives three folders in the order written, the space kept, and the platform's folder follows as
// the fourth.
TEST(PluginSearchFolders, SplitsOfxPluginPathAndEndsWithThePlatformsFolder) {
  struct Case {
    const char* value;  // OFX_PLUGIN_PATH, or null when unset
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {nullptr, {"/usr/OFX/Plugins"}},
      {"", {"/usr/OFX/Plugins"}},
      {"/a/b", {"/a/b", "/usr/OFX/Plugins"}},
      {"/a:/b c:/d", {"/a", "/b c", "/d", "/usr/OFX/Plugins"}},
      // Empty entries (a leading, doubled or trailing separator) name no folder.
      {":/a::/b:", {"/a", "/b", "/usr/OFX/Plugins"}},
      // ';' separates folders on Windows only; here it is part of a name.
      {"/a;/b", {"/a;/b", "/usr/OFX/Plugins"}},
  };
  // rfind with position 0 tests for a prefix. The separator and the last folder depend on the
  // platform, so the table holds for Linux alone.
  if (std::string(bundleArchitectureFolder()).rfind("Linux-", 0) != 0) {
    GTEST_SKIP() << "the cases are Linux's";
  }
  for (const Case& c : cases) {
    // Streaming a null char pointer is undefined, so the unset case prints a word in its place.
    EXPECT_EQ(pluginSearchFolders(c.value), c.folders) << (c.value ? c.value : "(unset)");
  }
}

// A scratch folder for files the tests make.
class ScratchFolder {
 public:
  // The process id and the test's name keep runs side by side apart, and the first removal clears
  // what an earlier run with the same id left behind. The name is used as it stands, so this suits
  // plain tests: a parameterised test's name holds a '/', which would add a folder level.
  ScratchFolder() {
    path_ = fs::temp_directory_path() /
            ("recurva-host-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct LoadErrorCase {
  const char* what;
  std::string path;  // empty: made in the scratch folder by the test
  const char* step;
  const char* reason;  // a part of the reason
};

void PrintTo(const LoadErrorCase& c, std::ostream* os) { *os << c.what; }

class LoadErrorTest : public ::testing::TestWithParam<LoadErrorCase> {};

// The error carries the path as the caller gave it, even when the reason names a file inside the
// bundle, and its full text reads path, step, reason, joined by ": ". For the first case it starts
// "no/such/plugin.ofx: bundle: ".
TEST_P(LoadErrorTest, NamesTheFileAndTheStep) {
  const LoadErrorCase& c = GetParam();
  Host host;
  try {
    Plugin::open(host, c.path);
    // FAIL returns from the test, so an open that succeeds cannot pass unnoticed.
    FAIL() << c.what << ": opened";
  } catch (const HostError& error) {
    EXPECT_EQ(error.path(), c.path);
    EXPECT_EQ(error.step(), c.step) << c.what;
    EXPECT_NE(error.reason().find(c.reason), std::string::npos) << c.what << ": " << error.what();
    EXPECT_EQ(std::string(error.what()).rfind(c.path + ": " + c.step + ": ", 0), 0u)
        << error.what();
  }
}

// The cases go from finding the file, through its header and its exports, to the record it
// returns. Each expects the step where opening stops and a telling part of the reason.
INSTANTIATE_TEST_SUITE_P(
    BrokenBundles, LoadErrorTest,
    ::testing::Values(
        LoadErrorCase{"no such file", "no/such/plugin.ofx", "bundle", "no such file"},
        LoadErrorCase{"a bundle folder without its binary", "no/such/Gone.ofx.bundle", "bundle",
                      "Contents/Linux-x86-64/Gone.ofx"},
        LoadErrorCase{"not a shared object", TEXT_FILE_PATH, "binary", "not a library"},
        LoadErrorCase{"neither export", BAD_PLUGIN_NO_EXPORTS, "exports",
                      "OfxGetNumberOfPlugins missing"},
        LoadErrorCase{"no OfxGetPlugin", BAD_PLUGIN_NO_GET_PLUGIN, "exports",
                      "OfxGetPlugin missing"},
        LoadErrorCase{"null record", BAD_PLUGIN_NULL_RECORD, "record",
                      "OfxGetPlugin(0) returned null"},
        LoadErrorCase{"another API", BAD_PLUGIN_WRONG_API, "record", "OfxSomeOtherPluginAPI"},
        LoadErrorCase{"API version 2", BAD_PLUGIN_WRONG_VERSION, "record", "API version 2"},
        LoadErrorCase{"no main entry", BAD_PLUGIN_NO_MAIN_ENTRY, "record", "no main entry"},
        LoadErrorCase{"no plug-ins", BAD_PLUGIN_ZERO_PLUGINS, "record", "returned 0"}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in a case name, so "no such file"
      // becomes "no_such_file". The names must stay distinct after this. The cast is needed
      // because isalnum is undefined for negative char values.
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

class LoaderTest : public ScriptedPluginTest {};

TEST_F(LoaderTest, ExposesTheRecordOfTheBinary) {
  start();
  EXPECT_EQ(plugin->identifier(), kScriptedPluginIdentifier);
  EXPECT_EQ(plugin->versionMajor(), 2u);
  EXPECT_EQ(plugin->versionMinor(), 7u);
  EXPECT_EQ(plugin->numberOfPlugins(), 1);
  EXPECT_STREQ(plugin->record().pluginApi, kOfxImageEffectPluginApi);
  EXPECT_EQ(plugin->binaryPath(), scriptedPluginPath());
}

TEST_F(LoaderTest, OpensABundleFolderLaidOutAsTheStandardSays) {
  // Declared before the host and the plug-in, so it is destroyed after them and the folder goes
  // only once the library's owner is gone.
  ScratchFolder scratch;
  const fs::path bundle = scratch / "Copy.ofx.bundle";
  fs::create_directories(bundle / "Contents" / "Linux-x86-64");
  fs::copy_file(scriptedPluginPath(), bundle / "Contents" / "Linux-x86-64" / "Copy.ofx");
  Host host;
  auto copy = Plugin::open(host, bundle.string());
  EXPECT_EQ(copy->identifier(), kScriptedPluginIdentifier);
  EXPECT_EQ(copy->binaryPath(), (bundle / "Contents" / "Linux-x86-64" / "Copy.ofx").string());
}

// The fixture's plug-in holds the binary open, and a second open is refused even for a different
// host. Once the first plug-in is destroyed the same call succeeds; its result is dropped at the
// end of the statement.
TEST_F(LoaderTest, ABinaryOpensInOnePluginAtATime) {
  start();
  Host other;
  try {
    Plugin::open(other, scriptedPluginPath());
    FAIL() << "opened twice";
  } catch (const HostError& error) {
    EXPECT_EQ(error.step(), "dlopen");
  }
  plugin.reset();
  EXPECT_NO_THROW(Plugin::open(other, scriptedPluginPath()));
}

// A plug-in that fails one step of loading: the error names that step and its status, and the
// steps after it are not taken.
struct FailingStepCase {
  const char* action;
  OfxStatus status;
  const char* step;
};

void PrintTo(const FailingStepCase& c, std::ostream* os) { *os << c.action; }

// ScriptedPluginTest already brings GoogleTest's Test base, so only the parameter interface is
// added; TestWithParam would bring in a second one.
class FailingStepTest : public ScriptedPluginTest,
                        public ::testing::WithParamInterface<FailingStepCase> {};

TEST_P(FailingStepTest, LoadAndDescribeReportsTheStep) {
  const FailingStepCase c = GetParam();
  script.on(c.action, [&](const ActionCall&) { return c.status; });
  // Built by hand because start() also loads and describes, and the error has to be caught around
  // loadAndDescribe alone.
  host = std::make_unique<Host>();
  suites = std::make_unique<Suites>(*host);
  plugin = Plugin::open(*host, scriptedPluginPath());
  try {
    plugin->loadAndDescribe();
    FAIL() << "described";
  } catch (const HostError& error) {
    EXPECT_EQ(error.path(), scriptedPluginPath());
    EXPECT_EQ(error.step(), c.step);
    EXPECT_EQ(error.reason(), "plug-in answered " + statusName(c.status));
  }
  // The failed action is the last one the plug-in received: after a failed describe, for example,
  // no describeInContext follows.
  EXPECT_EQ(script.received().back(), c.action);
}

// The third step's name includes the context being described. The action strings hold only
// letters, so they serve as case names unchanged.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    ::testing::Values(FailingStepCase{kOfxActionLoad, kOfxStatErrMissingHostFeature, "load"},
                      FailingStepCase{kOfxActionDescribe, kOfxStatFailed, "describe"},
                      FailingStepCase{kOfxImageEffectActionDescribeInContext, kOfxStatErrValue,
                                      "describeInContext(OfxImageEffectContextFilter)"}),
    [](const auto& info) { return std::string(info.param.action); });

// Called step by step, load() returns the plug-in's status instead of throwing. The plug-in never
// counts as loaded, so destroying it sends nothing more and the load action stays the only one
// received.
TEST_F(LoaderTest, AFailedLoadIsNotFollowedByUnload) {
  script.on(kOfxActionLoad, [](const ActionCall&) { return kOfxStatFailed; });
  host = std::make_unique<Host>();
  plugin = Plugin::open(*host, scriptedPluginPath());
  plugin->setHost();
  EXPECT_EQ(plugin->load(), kOfxStatFailed);
  EXPECT_FALSE(plugin->loaded());
  plugin.reset();
  EXPECT_EQ(script.received(), std::vector<std::string>{kOfxActionLoad});
}

// The instance keeps what it needs of the plug-in and the host alive after the test lets go of
// both. Destroying it last must send the destroy action first and unload after it.
TEST_F(LoaderTest, UnloadWaitsForTheLastInstanceWhateverTheOrderOfDestruction) {
  start();
  auto instance = makeInstance();
  plugin.reset();
  host.reset();
  // The clip preferences are asked right after creation; no unload yet.
  EXPECT_EQ(script.received().back(), kOfxImageEffectActionGetClipPreferences);
  instance.reset();
  const std::vector<std::string> actions = script.received();
  // Guards the index below, which would wrap round with fewer than two actions.
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions[actions.size() - 2], kOfxActionDestroyInstance);
  EXPECT_EQ(actions.back(), kOfxActionUnload);
}

// An exception thrown inside an action stops at the host, which turns it into kOfxStatErrFatal and
// counts it. An action the script has no answer for gets the default reply.
TEST_F(LoaderTest, AnExceptionLeakingFromThePlugInIsAFatalStatus) {
  script.on(kOfxActionPurgeCaches,
            [](const ActionCall&) -> OfxStatus { throw std::runtime_error("a plug-in bug"); });
  start();
  auto instance = makeInstance();
  EXPECT_EQ(plugin->exceptionsCrossed(), 0);
  EXPECT_EQ(instance->runAction(kOfxActionPurgeCaches).status, kOfxStatErrFatal);
  EXPECT_EQ(plugin->exceptionsCrossed(), 1);
  EXPECT_EQ(plugin->action("OfxActionNobodyKnows", nullptr, nullptr, nullptr),
            kOfxStatReplyDefault);
}

// The counterpart of the test above: the status is the same, so only the counter tells an answered
// fatal error from a leaked exception.
TEST_F(LoaderTest, AFatalStatusThePlugInAnswersIsNoException) {
  script.on(kOfxActionPurgeCaches, [](const ActionCall&) { return kOfxStatErrFatal; });
  start();
  auto instance = makeInstance();
  EXPECT_EQ(instance->runAction(kOfxActionPurgeCaches).status, kOfxStatErrFatal);
  EXPECT_EQ(plugin->exceptionsCrossed(), 0);
}

}  // namespace
}  // namespace host_test
