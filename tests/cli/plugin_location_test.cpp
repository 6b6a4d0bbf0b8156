/*
 * Checks where locatePlugin looks and in which order: an explicit option first, then the
 * colon-separated search path, then places relative to the command's own folder. The fixture
 * builds a tree of fake bundles for a test, the test passes option, search path and command folder
 * to locatePlugin, and the returned path is compared with the one binaryIn builds for the expected
 * folder. Where nothing can be found, a CliError is expected whose text names the option or the
 * place. The fake binaries hold plain text, so a location has to be found without loading
 * anything.
 */
#include "plugin/plugin_location.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/cli_error.h"
#include "temp_folder.h"

namespace recurva::cli {
namespace {

namespace fs = std::filesystem;

// A tree with bundles in several places: beside a bin/ folder, and in two search folders.
class PluginTree : public testing::Test {
 protected:
  // The bundle under search lies two levels down, so only a recursive search finds it. The one
  // under hidden can be reached only through a folder whose name starts with @, and empty holds
  // nothing, so a search of either has to come back without a result.
  void SetUp() override {
    fs::create_directories(root() / "prefix/bin");
    bundleAt(root() / "prefix");
    bundleAt(root() / "search/a/deeper");
    bundleAt(root() / "other");
    bundleAt(root() / "hidden/@skipped");
    fs::create_directories(root() / "empty");
  }

  fs::path root() const { return _folder.path(); }
  // The path is built, not looked up, so it may name a file that does not exist yet: bundleAt
  // makes the folders first and then writes to the path given here.
  std::string binaryIn(const fs::path& folder) const {
    return (folder / "Recurva.ofx.bundle/Contents/Linux-x86-64/Recurva.ofx").string();
  }
  std::string bin() const { return (root() / "prefix/bin").string(); }

  void bundleAt(const fs::path& folder) {
    fs::create_directories(folder / "Recurva.ofx.bundle/Contents/Linux-x86-64");
    cli_test::writeBytes(binaryIn(folder), "not really a shared object");
  }

 private:
  cli_test::TempFolder _folder;
};

TEST_F(PluginTree, BesideTheCommandByDefault) {
  const PluginLocation found = locatePlugin(std::nullopt, nullptr, bin());
  EXPECT_EQ(found.binary, binaryIn(root() / "prefix"));
  EXPECT_EQ(found.bundle, (root() / "prefix/Recurva.ofx.bundle").string());
}

// From usr/bin the place is usr/OFX/Plugins. The second half gives prefix such a bundle too, next
// to the one SetUp put directly in it, to fix which of the two wins.
TEST_F(PluginTree, BesideAnInstalledCommandUnderOfxPlugins) {
  fs::create_directories(root() / "usr/bin");
  bundleAt(root() / "usr/OFX/Plugins");
  const std::string installedBin = (root() / "usr/bin").string();
  EXPECT_EQ(locatePlugin(std::nullopt, nullptr, installedBin).binary,
            binaryIn(root() / "usr/OFX/Plugins"));
  bundleAt(root() / "prefix/OFX/Plugins");
  EXPECT_EQ(locatePlugin(std::nullopt, nullptr, bin()).binary, binaryIn(root() / "prefix"))
      << "the build tree's bundle first";
}

// The folder without a bundle comes first and must not end the search. Then search wins over other
// although its bundle lies deeper; the reversed path shows that position in the list decides, not
// depth.
TEST_F(PluginTree, SearchPathBeforeBesideFolderOrderFirstRecursive) {
  const std::string path = (root() / "empty").string() + ":" + (root() / "search").string() + ":" +
                           (root() / "other").string();
  EXPECT_EQ(locatePlugin(std::nullopt, path.c_str(), bin()).binary,
            binaryIn(root() / "search/a/deeper"));
  const std::string reversed = (root() / "other").string() + ":" + (root() / "search").string();
  EXPECT_EQ(locatePlugin(std::nullopt, reversed.c_str(), bin()).binary, binaryIn(root() / "other"));
}

TEST_F(PluginTree, SearchPathSkipsAtFoldersAndFallsBackToBeside) {
  // The doubled colon makes an entry with no text between the two folders. No entry yields a
  // bundle, so the one in prefix is taken.
  const std::string path = (root() / "hidden").string() + "::" + (root() / "empty").string();
  EXPECT_EQ(locatePlugin(std::nullopt, path.c_str(), bin()).binary, binaryIn(root() / "prefix"));
}

// The search path could give a bundle of its own in each call, so a result from other shows that
// the option was followed.
TEST_F(PluginTree, PluginOptionBeforeEverything) {
  const std::string path = (root() / "search").string();
  const std::string bundle = (root() / "other/Recurva.ofx.bundle").string();
  EXPECT_EQ(locatePlugin(bundle, path.c_str(), bin()).binary, binaryIn(root() / "other"));
  EXPECT_EQ(locatePlugin(binaryIn(root() / "other"), path.c_str(), bin()).binary,
            binaryIn(root() / "other"))
      << "the binary itself";
  EXPECT_EQ(locatePlugin((root() / "other").string(), path.c_str(), bin()).binary,
            binaryIn(root() / "other"))
      << "a folder to search";
}

// Relative paths are taken from the current folder and handed on from the root: the loader
// would search the library path for "Recurva.ofx" and could load another library of that name.
struct RelativeCase {
  const char* what;
  const char* startIn;  // below the tree's root
  // Without a value here, the case relies on searchPath alone.
  std::optional<std::string> option;
  const char* searchPath;
  const char* foundIn;  // the folder holding the bundle, below the root
};

TEST_F(PluginTree, RelativePathsAreMadeAbsolute) {
  const RelativeCase cases[] = {
      {"the binary without a slash", "other/Recurva.ofx.bundle/Contents/Linux-x86-64",
       "Recurva.ofx", nullptr, "other"},
      {"the binary after ./", "other/Recurva.ofx.bundle/Contents/Linux-x86-64", "./Recurva.ofx",
       nullptr, "other"},
      {"a bundle", "other", "Recurva.ofx.bundle", nullptr, "other"},
      {"a folder to search", "search", "a", nullptr, "search/a/deeper"},
      {"a relative folder of OFX_PLUGIN_PATH", "search", std::nullopt, "empty-nowhere:a",
       "search/a/deeper"},
  };
  // The current folder belongs to the whole process, so it is put back after each case. The catch
  // below does not leave the loop body, so this also happens when locatePlugin throws a CliError.
  const fs::path started = fs::current_path();
  for (const RelativeCase& c : cases) {
    fs::current_path(root() / c.startIn);
    PluginLocation found;
    try {
      found = locatePlugin(c.option, c.searchPath, bin());
    } catch (const CliError& error) {
      ADD_FAILURE() << c.what << ": " << error.what();
    }
    fs::current_path(started);
    EXPECT_TRUE(fs::path(found.binary).is_absolute()) << c.what << ": " << found.binary;
    // Existence is asked first because equivalent throws for a missing file. Files are compared by
    // identity, so another spelling of the same path passes.
    EXPECT_TRUE(fs::exists(found.binary) &&
                fs::equivalent(found.binary, binaryIn(root() / c.foundIn)))
        << c.what << ": " << found.binary;
    if (!found.bundle.empty()) {
      EXPECT_TRUE(fs::path(found.bundle).is_absolute()) << c.what << ": " << found.bundle;
    }
  }
}

// An empty option is not the same as none. A bundle does lie beside the command, so a fallback
// would return normally and reach FAIL.
TEST_F(PluginTree, EmptyPluginOptionIsRefusedNotSearched) {
  try {
    locatePlugin(std::string(), nullptr, bin());
    FAIL() << "an empty --plugin was taken";
  } catch (const CliError& error) {
    EXPECT_EQ(error.kind(), CliError::Kind::kUsage);
    EXPECT_NE(std::string(error.what()).find("--plugin: the value is empty"), std::string::npos)
        << error.what();
  }
}

TEST_F(PluginTree, NothingFoundNamesWhereItLooked) {
  const std::string lonely = (root() / "empty").string();
  try {
    // The same folder serves as search path and as command folder. Its parent, the tree's root,
    // has no bundle directly in it and no OFX/Plugins, so the places beside the command fail as
    // well.
    locatePlugin(std::nullopt, lonely.c_str(), lonely);
    FAIL() << "found a bundle where there is none";
  } catch (const CliError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("Recurva.ofx.bundle"), std::string::npos) << message;
    EXPECT_NE(message.find(lonely), std::string::npos) << message;
  }
  // An option that leads nowhere must not fall back either: bin() has a bundle beside it, yet both
  // the missing path and the folder without a bundle have to throw.
  for (const std::string& option : {(root() / "missing").string(), lonely}) {
    try {
      locatePlugin(option, nullptr, bin());
      FAIL() << option << " was accepted";
    } catch (const CliError& error) {
      EXPECT_NE(std::string(error.what()).find("--plugin"), std::string::npos) << error.what();
    }
  }
}

TEST_F(PluginTree, BundleWithoutItsBinaryIsNamed) {
  // Only the binary goes and the bundle's folders stay, so the bundle is still recognisable and
  // the message can name it.
  fs::remove(binaryIn(root() / "other"));
  const std::string bundle = (root() / "other/Recurva.ofx.bundle").string();
  try {
    locatePlugin(bundle, nullptr, bin());
    FAIL() << "an empty bundle was accepted";
  } catch (const CliError& error) {
    EXPECT_NE(std::string(error.what()).find(bundle), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace recurva::cli
