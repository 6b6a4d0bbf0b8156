// The floating-point state on AArch64: FPCR (rounding mode, flush-to-zero, default NaN, trap
// enables) and FPSR (the cumulative exception flags).
#include <cstdint>
#include <cstring>

#include "../ofxsFloatState.h"

namespace OFX {
namespace Private {
namespace {

struct Saved {
  std::uint64_t fpcr;
  std::uint64_t fpsr;
};
static_assert(sizeof(Saved) <= sizeof(FloatStateSaved), "FloatStateSaved is too small");

// Round to nearest (RMode 0), no flush-to-zero (FZ, bit 24; FZ16, bit 19), no default NaN
// (DN, bit 25), no alternative half precision (AHP, bit 26), no trap enabled (bits 8-12, 15),
// none of the alternative handling of newer cores (FIZ, AH, NEP: bits 0-2). The remaining
// bits are kept as the thread had them.
constexpr std::uint64_t kClearedBits = (3ull << 22) | (1ull << 24) | (1ull << 25) | (1ull << 26) |
                                       (1ull << 19) | (0x1Full << 8) | (1ull << 15) | 0x7ull;

}  // namespace

void saveAndSetFloatState(FloatStateSaved& saved) {
  Saved state;
  __asm__ volatile("mrs %0, fpcr" : "=r"(state.fpcr));
  __asm__ volatile("mrs %0, fpsr" : "=r"(state.fpsr));
  const std::uint64_t fpcr = state.fpcr & ~kClearedBits;
  const std::uint64_t fpsr = 0;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
  __asm__ volatile("msr fpsr, %0" : : "r"(fpsr));
  std::memcpy(saved.bytes, &state, sizeof state);
}

void restoreFloatState(const FloatStateSaved& saved) {
  Saved state;
  std::memcpy(&state, saved.bytes, sizeof state);
  __asm__ volatile("msr fpcr, %0" : : "r"(state.fpcr));
  __asm__ volatile("msr fpsr, %0" : : "r"(state.fpsr));
}

}  // namespace Private
}  // namespace OFX
