// The floating-point state on x86-64, Linux and Windows alike: the x87 unit's environment
// (control and status words) and the SSE unit's MXCSR.
//
// MinGW's exp, log, sin, cos and atan2 run on the x87 unit, whose results depend on its
// precision control; glibc's run on SSE. 64-bit precision (control word 0x37F) is what gives
// the same bits as elsewhere; everything else is the SSE state the C and C++ standards assume.
#include <cstring>

#include "../ofxsFloatState.h"

namespace OFX {
namespace Private {
namespace {

// The 28-byte environment fnstenv writes: control word, status word, tag word, last
// instruction and operand.
struct X87Environment {
  unsigned char bytes[28];
};

struct Saved {
  X87Environment x87;
  unsigned int mxcsr;
};
static_assert(sizeof(Saved) <= sizeof(FloatStateSaved), "FloatStateSaved is too small");

// Round to nearest, 64-bit precision, every exception masked.
constexpr unsigned short kX87Control = 0x037F;
// Round to nearest, every exception masked, no flush-to-zero, no denormals-are-zero; the
// status flags are cleared, so that what the render raises is not mixed with the host's.
constexpr unsigned int kMxcsr = 0x1F80;

}  // namespace

void saveAndSetFloatState(FloatStateSaved& saved) {
  Saved state;
  // fnstenv also masks every x87 exception; the control word is set whole just after.
  __asm__ volatile("fnstenv %0" : "=m"(state.x87));
  __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
  const unsigned short control = kX87Control;
  const unsigned int mxcsr = kMxcsr;
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control));
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  std::memcpy(saved.bytes, &state, sizeof state);
}

void restoreFloatState(const FloatStateSaved& saved) {
  Saved state;
  std::memcpy(&state, saved.bytes, sizeof state);
  __asm__ volatile("fldenv %0" : : "m"(state.x87));
  __asm__ volatile("ldmxcsr %0" : : "m"(state.mxcsr));
}

}  // namespace Private
}  // namespace OFX
