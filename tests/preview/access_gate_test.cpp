// The access gate admits a request with exactly one Host header naming the server's address and
// exactly one access token, the right one; anything else is refused with its reason.
#include "access_gate.h"

#include <gtest/gtest.h>

namespace preview_test {
namespace {

using recurva::cli::preview::accessRefusal;
using recurva::cli::preview::Credentials;

constexpr int kPort = 43210;
const std::string kToken = "00112233445566778899aabbccddeeff";
const std::string kHost = "127.0.0.1:43210";

struct GateCase {
  const char* what;
  Credentials given;
  bool admitted;
};

TEST(AccessGate, AdmitsOnlyTheOneRightHostAndToken) {
  const std::vector<GateCase> cases = {
      {"the right ones", {{kHost}, {kToken}}, true},
      {"no Host", {{}, {kToken}}, false},
      {"the right Host twice", {{kHost, kHost}, {kToken}}, false},
      {"another port", {{"127.0.0.1:43211"}, {kToken}}, false},
      {"a name for the address", {{"localhost:43210"}, {kToken}}, false},
      {"no port", {{"127.0.0.1"}, {kToken}}, false},
      {"no token", {{kHost}, {}}, false},
      {"the right token twice", {{kHost}, {kToken, kToken}}, false},
      {"the token without its last digit", {{kHost}, {kToken.substr(0, 31)}}, false},
      {"the token and one more digit", {{kHost}, {kToken + "0"}}, false},
      {"the token in capitals", {{kHost}, {"00112233445566778899AABBCCDDEEFF"}}, false},
      // The whole token is compared, not its length and last digit.
      {"the token with its first digit changed",
       {{kHost}, {"10112233445566778899aabbccddeeff"}},
       false},
      {"the token with a middle digit changed",
       {{kHost}, {"00112233445566779899aabbccddeeff"}},
       false},
  };
  for (const GateCase& c : cases) {
    const std::optional<std::string> refusal = accessRefusal(c.given, kPort, kToken);
    EXPECT_EQ(!refusal, c.admitted) << c.what;
    if (refusal) {
      EXPECT_EQ(refusal->rfind("forbidden: ", 0), 0u) << c.what << ": " << *refusal;
    }
  }
}

}  // namespace
}  // namespace preview_test
