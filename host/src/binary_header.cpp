/*
 * Checks from its headers alone, without loading it, whether a file could be a 64-bit shared
 * library of the expected format and machine, and words the reason when it is not.
 * binaryHeaderProblem measures the file, reads its first bytes and passes it to elfProblem or
 * peProblem. Both take their bytes through one FileBytes, which bounds each read by the size
 * measured at the start. They settle identity first (format, machine, kind of file), then compare
 * the furthest byte the headers describe with the real size. An empty string means no problem was
 * found.
 */
#include "binary_header.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace recurva::host {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kElfX86_64 = 62;
constexpr std::uint16_t kElfAArch64 = 183;
constexpr std::uint16_t kPeAmd64 = 0x8664;
constexpr std::uint16_t kPeArm64 = 0xAA64;

// The format is looked at first because ELF and PE number machines separately. A number without a
// name is printed in decimal, so the message still says what was found.
std::string machineName(BinaryFormat format, std::uint16_t machine) {
  if (format == BinaryFormat::kElf) {
    switch (machine) {
      case kElfX86_64: return "x86-64";
      case kElfAArch64: return "AArch64";
      case 3: return "x86 (32-bit)";
      case 40: return "ARM (32-bit)";
      case 243: return "RISC-V";
      case 21: return "PowerPC 64";
      default: return "ELF machine " + std::to_string(machine);
    }
  }
  switch (machine) {
    case kPeAmd64: return "x86-64";
    case kPeArm64: return "ARM64";
    case 0x14C: return "x86 (32-bit)";
    default: return "PE machine " + std::to_string(machine);
  }
}

const char* formatName(BinaryFormat format) {
  return format == BinaryFormat::kElf ? "an ELF library" : "a Windows DLL";
}

// Little-endian reads of a file whose size is known; every read is inside it.
class FileBytes {
 public:
  FileBytes(const std::string& path, std::uint64_t size)
      : in_(fs::u8path(path), std::ios::binary), size_(size) {}
  bool open() const { return static_cast<bool>(in_); }
  std::uint64_t size() const { return size_; }
  bool has(std::uint64_t offset, std::uint64_t count) const {
    // Subtracting instead of adding offset and count keeps huge header values from wrapping. With
    // size 100, offset 90 and count 20, 20 exceeds the remaining 10 and the answer is false.
    return offset <= size_ && count <= size_ - offset;
  }
  // The bytes at [offset, offset + count); false where the file is shorter or unreadable.
  bool read(std::uint64_t offset, std::size_t count, std::vector<unsigned char>& bytes) {
    if (!has(offset, count)) return false;
    bytes.resize(count);
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // The byte count catches a file that became shorter after its size was taken, which has()
    // cannot see.
    return static_cast<std::size_t>(in_.gcount()) == count;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_;
};

// Goes from the highest byte down, so the bytes 3E 00 give 62. The caller makes sure that `at +
// bytes` lies within the vector; at most 8 bytes fit the result.
std::uint64_t little(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b[at + static_cast<std::size_t>(i)];
  return value;
}

// a + b, or the largest value where that would wrap (headers may hold any numbers).
std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string truncated(std::uint64_t size, std::uint64_t described) {
  return "truncated: " + std::to_string(size) + " bytes, its headers describe " +
         std::to_string(described);
}

std::string elfProblem(FileBytes& file, const BinaryKind& expected) {
  std::vector<unsigned char> h;
  if (!file.read(0, 64, h)) {
    return "truncated: " + std::to_string(file.size()) + " bytes, shorter than an ELF header";
  }
  // Class and byte order come before any other field, since the offsets below hold only for the
  // 64-bit layout and little() only for little-endian data.
  if (h[4] != 2) return "a 32-bit ELF file, not a 64-bit library";
  if (h[5] != 1) return "a big-endian ELF file";
  const auto type = static_cast<std::uint16_t>(little(h, 16, 2));
  const auto machine = static_cast<std::uint16_t>(little(h, 18, 2));
  // A format mismatch is answered before the machines are compared, because machine numbers mean
  // something only within one format.
  if (expected.format != BinaryFormat::kElf) {
    return std::string("an ELF library (") + machineName(BinaryFormat::kElf, machine) +
           "), not " + formatName(expected.format);
  }
  if (machine != expected.machine) {
    return "built for " + machineName(BinaryFormat::kElf, machine) + ", not " +
           machineName(expected.format, expected.machine);
  }
  if (type != 3) {
    return type == 2 ? "an executable, not a shared library"
                     : "not a shared library (ELF type " + std::to_string(type) + ")";
  }
  const std::uint64_t phoff = little(h, 32, 8), shoff = little(h, 40, 8);
  const std::uint64_t phentsize = little(h, 54, 2), phnum = little(h, 56, 2);
  const std::uint64_t shentsize = little(h, 58, 2), shnum = little(h, 60, 2);
  // 56 bytes is the size of a 64-bit program header, and the loop below reads that many from each
  // entry. Larger entries are fine, as the stride is phentsize.
  if (phnum == 0 || phentsize < 56) return "an ELF file without program headers";
  // Headers and tables first, then every segment the loader maps: each must lie in the file.
  std::uint64_t described = std::max<std::uint64_t>(64, sum(phoff, phnum * phentsize));
  // A zero offset means there is no section header table, so it adds nothing to the described
  // size.
  if (shoff != 0) described = std::max(described, sum(shoff, shnum * shentsize));
  std::vector<unsigned char> ph;
  if (!file.has(phoff, phnum * phentsize)) return truncated(file.size(), described);
  for (std::uint64_t i = 0; i < phnum; ++i) {
    if (!file.read(phoff + i * phentsize, 56, ph)) return "the program headers cannot be read";
    const std::uint64_t offset = little(ph, 8, 8), fileSize = little(ph, 32, 8);
    // A segment at offset 8192 with 1280 bytes in the file needs 9472 bytes; a file of 9000 is
    // then reported as truncated.
    described = std::max(described, sum(offset, fileSize));
  }
  if (described > file.size()) return truncated(file.size(), described);
  return {};
}

std::string peProblem(FileBytes& file, const BinaryKind& expected) {
  std::vector<unsigned char> dos;
  if (!file.read(0, 64, dos)) {
    return "truncated: " + std::to_string(file.size()) + " bytes, shorter than a DOS header";
  }
  const std::uint64_t peAt = little(dos, 0x3C, 4);
  std::vector<unsigned char> coff;
  // 24 bytes cover the 4-byte PE signature and the 20-byte COFF header after it.
  if (!file.read(peAt, 24, coff)) return truncated(file.size(), sum(peAt, 24));
  if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) {
    return "an MS-DOS program, not a Windows DLL";
  }
  const auto machine = static_cast<std::uint16_t>(little(coff, 4, 2));
  const std::uint64_t sections = little(coff, 6, 2);
  const std::uint64_t optionalSize = little(coff, 20, 2);
  const std::uint64_t characteristics = little(coff, 22, 2);
  if (expected.format != BinaryFormat::kPe) {
    return std::string("a Windows DLL (") + machineName(BinaryFormat::kPe, machine) + "), not " +
           formatName(expected.format);
  }
  if (machine != expected.machine) {
    return "built for " + machineName(BinaryFormat::kPe, machine) + ", not " +
           machineName(expected.format, expected.machine);
  }
  if ((characteristics & 0x2000) == 0) return "a Windows program, not a DLL";
  std::vector<unsigned char> optional;
  // Only the optional header's first two bytes are needed: its magic number, which tells 64-bit
  // images from 32-bit ones.
  if (optionalSize < 2 || !file.read(peAt + 24, 2, optional)) {
    return truncated(file.size(), peAt + 24 + std::max<std::uint64_t>(optionalSize, 2));
  }
  if (little(optional, 0, 2) != 0x20B) return "a 32-bit DLL, not a 64-bit one";
  const std::uint64_t table = peAt + 24 + optionalSize;
  // Plain additions suffice here: these fields are at most 32 bits wide, so their 64-bit sums
  // cannot wrap.
  std::uint64_t described = table + sections * 40;
  if (!file.has(table, sections * 40)) return truncated(file.size(), described);
  std::vector<unsigned char> section;
  for (std::uint64_t i = 0; i < sections; ++i) {
    if (!file.read(table + i * 40, 40, section)) return "the section table cannot be read";
    // File offset plus raw size gives the section's end in the file. A section without raw data
    // has size 0 and needs no bytes of its own.
    described = std::max(described, little(section, 20, 4) + little(section, 16, 4));
  }
  if (described > file.size()) return truncated(file.size(), described);
  return {};
}

}  // namespace

// Fixed at compile time by the target; whatever is neither Windows nor AArch64 counts as x86-64
// ELF.
BinaryKind nativeBinaryKind() {
#if defined(_WIN32) && defined(__aarch64__)
  return {BinaryFormat::kPe, kPeArm64};
#elif defined(_WIN32)
  return {BinaryFormat::kPe, kPeAmd64};
#elif defined(__aarch64__)
  return {BinaryFormat::kElf, kElfAArch64};
#else
  return {BinaryFormat::kElf, kElfX86_64};
#endif
}

std::string binaryHeaderProblem(const std::string& path, const BinaryKind& expected) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(fs::u8path(path), error);
  if (error) return "cannot read its size: " + error.message();
  if (size == 0) return "an empty file";
  FileBytes file(path, size);
  if (!file.open()) return "cannot be opened for reading";
  std::vector<unsigned char> magic;
  // Asking for no more than the file holds lets a file of one to three bytes reach the format
  // checks instead of failing as unreadable. The size tests below then guard the indexing.
  if (!file.read(0, std::min<std::uint64_t>(size, 4), magic)) return "cannot be read";
  if (magic.size() == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
      magic[3] == 'F') {
    return elfProblem(file, expected);
  }
  if (magic.size() >= 2 && magic[0] == 'M' && magic[1] == 'Z') return peProblem(file, expected);
  return std::string("not a library: neither an ELF file nor a Windows DLL, expected ") +
         formatName(expected.format);
}

}  // namespace recurva::host
