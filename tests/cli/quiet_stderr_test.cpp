/*
 * Checks what still reaches the real standard error while a SilencedStderr is alive. The
 * statements run in a child process that silences the stream and then exits or crashes, and the
 * parent matches how it ended and what it printed.
 */
#include "base/quiet_stderr.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace recurva::cli {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro, while Clang answers through __has_feature. That call sits in a nested #if
// because a preprocessor that lacks it could not parse it.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

class SilencedStderrDeath : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SilencedStderrDeath, LibraryNoiseIsSilencedTheCommandsMessagesAreNot) {
  // The anchors make the pattern cover the whole output, so a leaked noise line would fail it.
  // _Exit flushes nothing, hence the fflush before it.
  EXPECT_EXIT(
      {
        const SilencedStderr silenced;
        std::fputs("libpng error: noise\n", stderr);
        std::fputs("recurva: a message\n", messageStream());
        std::fflush(stderr);
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "^recurva: a message\n$");
}

// The C library's and the C++ runtime's last words before an abort go to the silenced standard
// error; the crash itself must still be told.
TEST_F(SilencedStderrDeath, CrashWhileSilencedIsToldOnTheRealStderr) {
  EXPECT_EXIT(
      {
        const SilencedStderr silenced;
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "recurva: crashed with SIGABRT while reading or writing");
}

// Without the sanitizer, a write past the block is not certain to end the child.
TEST_F(SilencedStderrDeath, SanitizerReportWhileSilencedReachesTheRealStderr) {
  if (!kAddressSanitizer) GTEST_SKIP() << "built without AddressSanitizer";
  EXPECT_DEATH(
      {
        const SilencedStderr silenced;
        char* volatile bytes = new char[4];
        bytes[4] = 1;
        delete[] bytes;
      },
      "heap-buffer-overflow");
}

}  // namespace
}  // namespace recurva::cli
