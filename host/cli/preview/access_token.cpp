/*
 * Makes a random token as hex text and checks a presented one against it, without leaving at the
 * first wrong character.
 */
#include "access_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/cli_error.h"

namespace recurva::cli::preview {

std::string newAccessToken() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  // getrandom may give fewer bytes than asked, or none when a signal interrupts it, so the loop
  // goes on from `filled`.
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw failure(std::string("cannot make the preview's access token: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  // High half first: the byte 0x3a becomes "3a".
  for (const unsigned char byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 15];
  }
  return token;
}

bool tokenMatches(const std::string& given, const std::string& token) {
  // Equal lengths keep given[i] below in range.
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

}  // namespace recurva::cli::preview
