// Binaries refused from their headers before the system loader maps them: truncated,
// empty, for another processor or system, or no library at all. Each is refused in one line
// naming the file and why, and the host goes on to open a good one. Made in code from the
// scripted test plug-in (a real library of this platform) and from a small PE image.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "binary_header.h"
#include "scripted_fixture.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// The headers of a 64-bit DLL for x86-64 with one 512-byte section at 512: 1024 bytes.
Bytes smallDll() {
  Bytes b(1024, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, 64);
  b[64] = 'P';
  b[65] = 'E';
  put16(b, 68, 0x8664);  // machine
  put16(b, 70, 1);       // sections
  put16(b, 84, 240);     // optional header size
  put16(b, 86, 0x2022);  // executable image, large addresses, DLL
  put16(b, 88, 0x20B);   // PE32+
  put32(b, 88 + 240 + 16, 512);  // the section's raw size
  put32(b, 88 + 240 + 20, 512);  // and where it starts
  return b;
}

// The native machine's ELF number and one of another processor.
std::uint16_t otherElfMachine() {
  return nativeBinaryKind().machine == 62 ? std::uint16_t{183} : std::uint16_t{62};
}

class ScratchFiles {
 public:
  ScratchFiles() {
    // A parameterised test's name holds a '/': the folder would be made one level deeper than
    // the one removed afterwards.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = fs::temp_directory_path() /
            ("recurva-header-test-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFiles() { fs::remove_all(path_); }
  std::string write(const std::string& name, const Bytes& bytes) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file.string();
  }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

using Edit = std::function<Bytes(const Bytes& library)>;

struct RefusedCase {
  const char* what;
  Edit make;            // the file's bytes, from the scripted plug-in's
  const char* reason;   // a part of the reason
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

Bytes firstBytes(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

const std::vector<RefusedCase>& refusedCases() {
  static const std::vector<RefusedCase> cases = {
      {"empty", [](const Bytes&) { return Bytes{}; }, "an empty file"},
      {"cut inside the ELF header", [](const Bytes& b) { return firstBytes(b, 40); },
       "shorter than an ELF header"},
      {"only the ELF header", [](const Bytes& b) { return firstBytes(b, 64); }, "truncated: 64"},
      // Cut where a copy or download stopped: the segments the loader maps end past the file
      // (the loader mapped them anyway and the host died of SIGBUS on the first access).
      {"cut in half", [](const Bytes& b) { return firstBytes(b, b.size() / 2); }, "truncated"},
      {"cut after the segments", [](const Bytes& b) { return firstBytes(b, b.size() - 1); },
       "truncated"},
      {"another processor",
       [](const Bytes& b) {
         Bytes e = b;
         put16(e, 18, otherElfMachine());
         return e;
       },
       "built for "},
      {"an executable",
       [](const Bytes& b) {
         Bytes e = b;
         put16(e, 16, 2);
         return e;
       },
       "an executable, not a shared library"},
      {"32-bit",
       [](const Bytes& b) {
         Bytes e = b;
         e[4] = 1;
         return e;
       },
       "32-bit"},
      {"a Windows DLL", [](const Bytes&) { return smallDll(); },
       "a Windows DLL (x86-64), not an ELF library"},
      {"text", [](const Bytes&) { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; },
       "not a library"},
  };
  return cases;
}

class RefusedBinary : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBinary, IsRefusedInOneLineAndTheHostGoesOn) {
  if (nativeBinaryKind().format != BinaryFormat::kElf) GTEST_SKIP() << "ELF hosts only";
  const RefusedCase& c = GetParam();
  ScratchFiles scratch;
  const std::string file = scratch.write("Bad.ofx", c.make(readFile(scriptedPluginPath())));
  Host host;
  try {
    Plugin::open(host, file);
    FAIL() << "opened";
  } catch (const HostError& error) {
    EXPECT_EQ(error.step(), "binary");
    EXPECT_EQ(error.reason().rfind(file + ": ", 0), 0u) << error.what();
    EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
  }
  // The same host loads a good binary afterwards.
  auto good = Plugin::open(host, scriptedPluginPath());
  EXPECT_EQ(good->identifier(), kScriptedPluginIdentifier);
}

INSTANTIATE_TEST_SUITE_P(Headers, RefusedBinary, ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(RefusedBinary, ABundleWithoutThisPlatformNamesTheFoldersItHas) {
  ScratchFiles scratch;
  const Bytes library = readFile(scriptedPluginPath());
  const fs::path bundle = scratch.path() / "Elsewhere.ofx.bundle";
  scratch.write("Elsewhere.ofx.bundle/Contents/Win64/Elsewhere.ofx", smallDll());
  scratch.write("Elsewhere.ofx.bundle/Contents/Linux-riscv64/Elsewhere.ofx", library);
  scratch.write("Elsewhere.ofx.bundle/Contents/Resources/Elsewhere.png", Bytes{1, 2});
  Host host;
  try {
    Plugin::open(host, bundle.string());
    FAIL() << "opened";
  } catch (const HostError& error) {
    EXPECT_EQ(error.step(), "bundle");
    EXPECT_NE(error.reason().find(std::string("Contents/") + bundleArchitectureFolder() +
                                  "/Elsewhere.ofx"),
              std::string::npos)
        << error.what();
    EXPECT_NE(error.reason().find("(Contents has Linux-riscv64, Win64)"), std::string::npos)
        << error.what();
  }
}

// The PE side, checked here against an x86-64 Windows host's expectations.
struct PeCase {
  const char* what;
  std::function<Bytes()> make;
  const char* problem;  // empty: accepted
};

TEST(PeHeader, AcceptsAWholeDllAndRefusesEachFault) {
  const BinaryKind windows{BinaryFormat::kPe, 0x8664};
  const PeCase cases[] = {
      {"whole", [] { return smallDll(); }, ""},
      {"section cut short", [] { return firstBytes(smallDll(), 1000); },
       "truncated: 1000 bytes, its headers describe 1024"},
      {"section table cut", [] { return firstBytes(smallDll(), 350); }, "truncated: 350"},
      {"cut before the PE header", [] { return firstBytes(smallDll(), 80); }, "truncated: 80"},
      {"DOS header cut", [] { return firstBytes(smallDll(), 20); }, "shorter than a DOS header"},
      {"ARM64",
       [] {
         Bytes b = smallDll();
         put16(b, 68, 0xAA64);
         return b;
       },
       "built for ARM64, not x86-64"},
      {"a program",
       [] {
         Bytes b = smallDll();
         put16(b, 86, 0x0022);
         return b;
       },
       "a Windows program, not a DLL"},
      {"32-bit",
       [] {
         Bytes b = smallDll();
         put16(b, 88, 0x10B);
         return b;
       },
       "a 32-bit DLL"},
      {"no PE signature",
       [] {
         Bytes b = smallDll();
         b[64] = 'N';
         return b;
       },
       "an MS-DOS program"},
      {"an ELF library", [] { return readFile(scriptedPluginPath()); }, "an ELF library ("},
  };
  ScratchFiles scratch;
  for (const PeCase& c : cases) {
    const std::string file = scratch.write("case.dll", c.make());
    const std::string problem = binaryHeaderProblem(file, windows);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
  }
}

// A whole library of this platform passes the check (the loader then takes it).
TEST(ElfHeader, AcceptsTheWholeLibrary) {
  if (nativeBinaryKind().format != BinaryFormat::kElf) GTEST_SKIP() << "ELF hosts only";
  EXPECT_EQ(binaryHeaderProblem(scriptedPluginPath(), nativeBinaryKind()), "");
}

}  // namespace
}  // namespace host_test
