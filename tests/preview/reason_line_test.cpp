// The body of a refusal is one line of UTF-8, whatever bytes of the request it quotes.
#include "reason_line.h"

#include <gtest/gtest.h>

namespace preview_test {
namespace {

using recurva::cli::preview::reasonLine;

struct ReasonCase {
  const char* what;
  // A std::string rather than a C string, so that a reason can hold a zero byte.
  std::string reason;
  // The whole expected result with its closing newline, which even an empty reason gets.
  std::string line;
};

// Escapes go byte by byte: U+009B is well-formed UTF-8 but a control, so c2 9b becomes \xc2\x9b,
// while U+00A0 just after it stays. A broken sequence does not swallow what follows: e6 before 'x'
// gives \xe6 and a plain x.
TEST(ReasonLine, EscapesWhatIsNotPrintableUtf8AndKeepsTheRest) {
  // The C1 literal is split because a hex escape would take the 2 as another digit; the zero-byte
  // case passes its length, 4, or it would end after "a".
  const std::vector<ReasonCase> cases = {
      {"plain text", "radius: cannot read '12x'", "radius: cannot read '12x'\n"},
      {"UTF-8 of two to four bytes", "\xc3\xbc \xe2\x80\x93 \xe6\x97\xa5 \xf0\x9f\x98\x80",
       "\xc3\xbc \xe2\x80\x93 \xe6\x97\xa5 \xf0\x9f\x98\x80\n"},
      {"line breaks and tabs", "a\nb\r\tc", "a\\nb\\r\\tc\n"},
      {"a terminal escape", "'\x1b[31mred'", "'\\x1b[31mred'\n"},
      {"a zero byte and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f\n"},
      {"a C1 control",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J\n"},
      {"the first character after the C1 controls", "\xc2\xa0", "\xc2\xa0\n"},
      {"bytes that are never UTF-8", "\xff\xfe", "\\xff\\xfe\n"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf\n"},
      {"an overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf\n"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80\n"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80\n"},
      {"a sequence cut short at the end", "x\xe6\x97", "x\\xe6\\x97\n"},
      {"a lead byte before a plain character", "\xe6x", "\\xe6x\n"},
      {"nothing", "", "\n"},
  };
  for (const ReasonCase& c : cases) {
    EXPECT_EQ(reasonLine(c.reason), c.line) << c.what;
  }
}

}  // namespace
}  // namespace preview_test
