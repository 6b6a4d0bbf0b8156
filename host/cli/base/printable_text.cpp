/*
 * Makes one printable line of a message that may hold control characters or broken UTF-8.
 * printableText walks the text from the left, asks sequenceLength how many bytes the next
 * character takes, and copies them unchanged or hands them to appendEscaped one at a time.
 * messageLine adds its line break after that walk, so it stays a real one.
 */
#include "printable_text.h"

namespace recurva::cli {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when there is none.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // 0xC0 and 0xC1 are left out: they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the following bytes are read; a sequence cut off by the end of the text
  // counts as invalid.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

void appendEscaped(std::string& line, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  switch (byte) {
    case '\n':
      line += "\\n";
      return;
    case '\r':
      line += "\\r";
      return;
    case '\t':
      line += "\\t";
      return;
    default:
      line += "\\x";
      line += digits[byte >> 4];
      line += digits[byte & 15];
  }
}

}  // namespace

std::string printableText(const std::string& text) {
  std::string printable;
  printable.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequenceLength(text, at);
    // C1 controls are U+0080 to U+009F: 0xC2 followed by 0x80 to 0x9F.
    const bool control =
        lead < 0x20 || lead == 0x7F ||
        (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    // Steps over the lead byte alone, so a good character right after a broken one survives: 0xE2
    // followed by "A" becomes \xe2A.
    if (length == 0) {
      appendEscaped(printable, lead);
      ++at;
    } else if (control) {
      // A C1 control takes two bytes and both are escaped: U+0085 becomes \xc2\x85.
      for (std::size_t i = 0; i < length; ++i) {
        appendEscaped(printable, static_cast<unsigned char>(text[at + i]));
      }
      at += length;
    } else {
      printable.append(text, at, length);
      at += length;
    }
  }
  return printable;
}

std::string messageLine(const std::string& message) {
  return "recurva: " + printableText(message) + "\n";
}

}  // namespace recurva::cli
