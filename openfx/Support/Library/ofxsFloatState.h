#ifndef OFXS_FLOAT_STATE_H
#define OFXS_FLOAT_STATE_H
// The floating-point state a plug-in computes in, whatever the host's thread was set to.
//
// Hosts leave their threads in states of their own: Windows programs run the x87 unit at
// 53-bit precision, some hosts flush denormals to zero or change the rounding mode. The
// effect's numbers must not depend on that, so each action and each piece of work on a host
// thread runs inside a FloatStateScope: round to nearest, denormals kept (no flush-to-zero, no
// denormals-are-zero), every exception masked and, where there is an x87 unit, 64-bit
// precision. The thread's state, status flags included, is given back exactly as it was.
//
// One implementation per processor family (float_state/*.cpp); a family without one keeps
// the C library's rounding mode only.

namespace OFX {
namespace Private {

// The registers of the calling thread that the state lives in. Opaque outside the
// implementations; large enough for each of them.
struct FloatStateSaved {
  alignas(16) unsigned char bytes[64];
};

void saveAndSetFloatState(FloatStateSaved& saved);
void restoreFloatState(const FloatStateSaved& saved);

class FloatStateScope {
 public:
  FloatStateScope() { saveAndSetFloatState(_saved); }
  ~FloatStateScope() { restoreFloatState(_saved); }
  FloatStateScope(const FloatStateScope&) = delete;
  FloatStateScope& operator=(const FloatStateScope&) = delete;

 private:
  FloatStateSaved _saved;
};

}  // namespace Private
}  // namespace OFX

#endif
