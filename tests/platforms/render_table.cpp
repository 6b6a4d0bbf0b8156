// The render-test table rendered through a bundle given by its path, into one file, so that
// the bundles built for other platforms (run under an emulator) can be compared with this
// platform's byte for byte. Needs nothing but the host library: it is built for every platform.
//
//   render_table render BUNDLE FILE   every case in each of the six pixel types into FILE
//
// On x86-64 the host's threads render at 53-bit x87 precision, as Windows programs' threads run
// (Linux's run at 64 bits): MinGW's exp and log compute on the x87 unit, so a bundle that left
// the precision as it found it would give other bits there.
//   render_table compare FILE FILE    the cases of two such files compared; exit 1 on a difference
//   render_table frame BUNDLE         one 1920 x 1080 RGBA 8-bit frame, for timing: prints the
//                                     render action's own time
//   render_table reload BUNDLE        200 rounds of load, render, unload: exit 1 when the heap
//                                     grew or the binary stayed loaded
//   render_table folders              the folders the host library searches for bundles, one a
//                                     line (OFX_PLUGIN_PATH's, then the platform's own)
//
// A file is a sequence of records: the case name, the render's status, whether the output's row
// padding was left alone, and the output image's bytes over its bounds, row by row.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <atomic>
#include <thread>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <malloc.h>
#endif

#include "bundle_harness.h"
#include "recurva/host/plugin.h"
#include "comparison_cases.h"
#include "ofxMultiThread.h"
#include "pixel_formats.h"
#include "recurva/host/host.h"

namespace {

using render_test::BundleRender;
using render_test::PixelLayout;

struct Record {
  std::int32_t status = 0;
  std::uint8_t paddingUntouched = 0;
  std::vector<unsigned char> bytes;
};

std::vector<unsigned char> imageBytes(const PixelLayout& image) {
  std::vector<unsigned char> bytes;
  const std::size_t row =
      static_cast<std::size_t>(image.bounds.x2 - image.bounds.x1) * image.format.bytesPerPixel();
  for (int y = image.bounds.y1; y < image.bounds.y2; ++y) {
    const unsigned char* start = image.pixel(image.bounds.x1, y);
    bytes.insert(bytes.end(), start, start + row);
  }
  return bytes;
}

void writeValue(std::ostream& out, const void* data, std::size_t size) {
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

constexpr unsigned kThreads = 4;

#if defined(__x86_64__)
void setHostThreadPrecision() {
  const unsigned short control = 0x027F;  // 53-bit precision, round to nearest, all masked
  __asm__ volatile("fldcw %0" : : "m"(control));
}
#else
void setHostThreadPrecision() {}
#endif

// Every task waits until all have started, so each runs on a pool thread of its own and all of
// the pool's threads are reached.
void setOnPoolThread(unsigned, unsigned count, void* arg) {
  auto* arrived = static_cast<std::atomic<unsigned>*>(arg);
  arrived->fetch_add(1);
  while (arrived->load() < count) std::this_thread::yield();
  setHostThreadPrecision();
}

BundleRender renderCase(const render_test::PixelFormat& format,
                        const render_test::ComparisonCase& c) {
  render_test::HostBehaviour behaviour;
  behaviour.numCPUs = kThreads;
  render_test::EffectRig rig(behaviour);
  const auto* threads = static_cast<const OfxMultiThreadSuiteV1*>(
      rig.host().fetchSuite(kOfxMultiThreadSuite, 1));
  std::atomic<unsigned> arrived{0};
  if (threads == nullptr || threads->multiThread(setOnPoolThread, kThreads, &arrived) != kOfxStatOK) {
    throw std::runtime_error("the host's threads cannot be set up");
  }
  setHostThreadPrecision();
  rig.setValues(c.values);
  std::optional<render_test::OwnedImage> source;
  if (c.setup.sourceConnected) {
    source = render_test::testCardSource(format, c.setup);
    rig.setSource(source->layout());
  } else {
    rig.disconnectSource();
  }
  const OfxStatus status = rig.render(format, c.setup);
  return BundleRender{status, rig.output(), rig.outputPaddingUntouched()};
}

int render(const std::string& bundle, const std::string& file) {
  render_test::useBundle(bundle);
  std::ofstream out(std::filesystem::u8path(file), std::ios::binary);
  int count = 0;
  for (const render_test::ComparisonCase& c : render_test::comparisonCases()) {
    for (const render_test::PixelFormat& format : render_test::kAllPixelFormats) {
      const BundleRender result = renderCase(format, c);
      const std::string name = c.name + "_" + format.name;
      const std::vector<unsigned char> bytes = imageBytes(result.output.layout());
      const std::uint32_t nameSize = static_cast<std::uint32_t>(name.size());
      const std::int32_t status = result.status;
      const std::uint8_t padding = result.paddingUntouched ? 1 : 0;
      const std::uint64_t size = bytes.size();
      writeValue(out, &nameSize, sizeof nameSize);
      writeValue(out, name.data(), name.size());
      writeValue(out, &status, sizeof status);
      writeValue(out, &padding, sizeof padding);
      writeValue(out, &size, sizeof size);
      writeValue(out, bytes.data(), bytes.size());
      ++count;
    }
  }
  out.close();
  if (!out) {
    std::cerr << "render_table: cannot write " << file << "\n";
    return 2;
  }
  std::cout << "render_table: " << count << " cases rendered through " << bundle << "\n";
  return 0;
}

bool readValue(std::istream& in, void* data, std::size_t size) {
  in.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount()) == size;
}

// The records in file order; false where the file is cut short or unreadable.
bool readRecords(const std::string& file, std::vector<std::string>& order,
                 std::map<std::string, Record>& records) {
  std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
  if (!in) return false;
  for (;;) {
    std::uint32_t nameSize = 0;
    in.read(reinterpret_cast<char*>(&nameSize), sizeof nameSize);
    if (in.gcount() == 0 && in.eof()) return true;
    if (in.gcount() != sizeof nameSize || nameSize > 4096) return false;
    std::string name(nameSize, '\0');
    Record record;
    std::uint64_t size = 0;
    if (!readValue(in, name.data(), nameSize) ||
        !readValue(in, &record.status, sizeof record.status) ||
        !readValue(in, &record.paddingUntouched, sizeof record.paddingUntouched) ||
        !readValue(in, &size, sizeof size) || size > (std::uint64_t{1} << 32)) {
      return false;
    }
    record.bytes.resize(size);
    if (!readValue(in, record.bytes.data(), size)) return false;
    order.push_back(name);
    records[name] = std::move(record);
  }
}

int compare(const std::string& expectedFile, const std::string& actualFile) {
  std::vector<std::string> order, otherOrder;
  std::map<std::string, Record> expected, actual;
  if (!readRecords(expectedFile, order, expected)) {
    std::cerr << "render_table: " << expectedFile << " cannot be read whole\n";
    return 2;
  }
  if (!readRecords(actualFile, otherOrder, actual)) {
    std::cerr << "render_table: " << actualFile << " cannot be read whole\n";
    return 2;
  }
  int identical = 0, different = 0;
  for (const std::string& name : order) {
    auto found = actual.find(name);
    if (found == actual.end()) {
      std::cout << "missing: " << name << "\n";
      ++different;
      continue;
    }
    const Record& a = expected[name];
    const Record& b = found->second;
    if (a.status != b.status || a.paddingUntouched != b.paddingUntouched || a.bytes != b.bytes) {
      std::size_t at = 0;
      while (at < a.bytes.size() && at < b.bytes.size() && a.bytes[at] == b.bytes[at]) ++at;
      std::size_t count = 0;
      for (std::size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i) {
        count += a.bytes[i] != b.bytes[i];
      }
      std::cout << "different: " << name << " (status " << a.status << " / " << b.status << ", "
                << count << " of " << a.bytes.size() << " bytes differ, first at " << at << ")\n";
      ++different;
    } else {
      ++identical;
    }
  }
  for (const std::string& name : otherOrder) {
    if (expected.find(name) == expected.end()) {
      std::cout << "not expected: " << name << "\n";
      ++different;
    }
  }
  std::cout << "render_table: " << order.size() << " cases compared, " << identical
            << " identical, " << different << " different\n";
  return different == 0 && identical > 0 ? 0 : 1;
}

// The defaults with the vanishing point in the middle of a 1920 x 1080 test card.
int frame(const std::string& bundle) {
  render_test::useBundle(bundle);
  render_test::RenderSetup setup;
  setup.outputBounds = setup.window = setup.sourceBounds = {0, 0, 1920, 1080};
  render_test::EffectValues values;
  values.center = values.position = {960.0, 540.0};
  const render_test::PixelFormat format = render_test::kAllPixelFormats[0];
  render_test::HostBehaviour behaviour;
  behaviour.numCPUs = kThreads;
  render_test::EffectRig rig(behaviour);
  rig.setValues(values);
  const render_test::OwnedImage source = render_test::testCardSource(format, setup);
  rig.setSource(source.layout());
  const auto start = std::chrono::steady_clock::now();
  const OfxStatus status = rig.render(format, setup);
  const auto end = std::chrono::steady_clock::now();
  if (status != kOfxStatOK) return 1;
  std::cout << "render_table: " << format.name << " 1920 x 1080 in "
            << std::chrono::duration<double, std::milli>(end - start).count() << " ms on "
            << kThreads << " threads\n";
  return 0;
}

}  // namespace

#if defined(_WIN32)
// Bytes in use in every heap of the process (the C runtime keeps one of its own).
std::size_t heapInUse() {
  std::vector<HANDLE> heaps(::GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  std::size_t used = 0;
  for (HANDLE heap : heaps) {
    if (!::HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (::HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += entry.cbData;
    }
    ::HeapUnlock(heap);
  }
  return used;
}
bool binaryLoaded() { return ::GetModuleHandleW(L"Recurva.ofx") != nullptr; }
#else
std::size_t heapInUse() { return mallinfo2().uordblks; }
bool binaryLoaded(const std::string& binary) {
  void* handle = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}
#endif

// Hosts that rescan their plug-ins load and unload a bundle many times in one process: each
// round (the bundle opened, an instance created and rendered, everything closed) must give back
// what it took.
int reload(const std::string& bundle) {
  render_test::useBundle(bundle);
  render_test::RenderSetup setup;
  setup.outputBounds = setup.window = {0, 0, 16, 8};
  const render_test::PixelFormat format = render_test::kAllPixelFormats[0];
  const std::string binary = recurva::host::bundleBinaryPath(bundle);
  auto round = [&] {
    {
      render_test::EffectRig rig;
      if (rig.render(format, setup) != kOfxStatOK) return false;
    }
#if defined(_WIN32)
    return !binaryLoaded();
#else
    return !binaryLoaded(binary);
#endif
  };
  // The first rounds may leave what the process keeps once: the baseline is taken after them.
  for (int i = 0; i < 5; ++i) {
    if (!round()) {
      std::cerr << "render_table: the render failed or the binary stayed loaded\n";
      return 1;
    }
  }
  const std::size_t before = heapInUse();
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) {
    if (!round()) {
      std::cerr << "render_table: the render failed or the binary stayed loaded\n";
      return 1;
    }
  }
  const long long growth =
      static_cast<long long>(heapInUse()) - static_cast<long long>(before);
  std::cout << "render_table: the heap in use grew by " << growth << " bytes over " << kRounds
            << " loads and unloads\n";
#if defined(_WIN32)
  // On Windows about 800 bytes a round stay: the per-thread storage that MinGW's static runtime
  // gives the loading thread (emulated TLS, winpthreads' own objects) goes only when that thread
  // ends. What a round must give back is the runtime's emergency pool (some 70 KiB a load).
  constexpr long long kLimit = 4096LL * kRounds;
#else
  // A leak of one small block per round (160 bytes) would exceed this.
  constexpr long long kLimit = 32 * 1024;
#endif
  return growth < kLimit ? 0 : 1;
}

int run(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "folders") == 0) {
    for (const std::string& folder : recurva::host::pluginSearchFolders(std::getenv("OFX_PLUGIN_PATH"))) {
      std::cout << folder << "\n";
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "reload") == 0) {
    try {
      return reload(argv[2]);
    } catch (const std::exception& error) {
      std::cerr << "render_table: " << error.what() << "\n";
      return 2;
    }
  }
  if (argc == 3 && std::strcmp(argv[1], "frame") == 0) {
    try {
      return frame(argv[2]);
    } catch (const std::exception& error) {
      std::cerr << "render_table: " << error.what() << "\n";
      return 2;
    }
  }
  if (argc == 4 && std::strcmp(argv[1], "render") == 0) {
    try {
      return render(argv[2], argv[3]);
    } catch (const std::exception& error) {
      std::cerr << "render_table: " << error.what() << "\n";
      return 2;
    }
  }
  if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
  std::cerr << "usage: render_table render BUNDLE FILE | render_table compare FILE FILE\n";
  return 2;
}

#if defined(_WIN32)
// Windows hands main() its arguments in the ANSI code page: they are taken as UTF-16 (wmain,
// linked with -municode) and passed on in UTF-8, as the host library takes paths, so that any
// folder name works.
int wmain(int argc, wchar_t** wide) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), length, nullptr, nullptr);
    arg.resize(std::strlen(arg.c_str()));
    args.push_back(arg);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
