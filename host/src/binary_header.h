// A plug-in's binary checked before the system loader sees it. The loader maps a file by what
// its headers say, so a truncated library is read past its end (SIGBUS on Linux) instead of
// refused; a library for another system or processor only gets an unhelpful message. The
// headers are read here and compared with the file's size and with what this host runs.
#ifndef RECURVA_HOST_SRC_BINARY_HEADER_H
#define RECURVA_HOST_SRC_BINARY_HEADER_H

#include <cstdint>
#include <string>

namespace recurva::host {

enum class BinaryFormat { kElf, kPe };

// The kind of library a host can load: file format and processor (ELF e_machine or PE
// Machine value).
struct BinaryKind {
  BinaryFormat format;
  std::uint16_t machine;
};

// This host's kind, fixed when it is built.
BinaryKind nativeBinaryKind();

// Empty when the file is a whole 64-bit library of the kind; otherwise why it is not, in a few
// words ("truncated: 4096 bytes, its headers describe 1873920", "built for AArch64, not
// x86-64", ...).
std::string binaryHeaderProblem(const std::string& path, const BinaryKind& expected);

}  // namespace recurva::host

#endif
