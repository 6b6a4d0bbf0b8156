// The floating-point state where no processor-specific implementation exists: the C library's
// environment, rounding to nearest with every exception masked as far as <cfenv> can say.
#include <cfenv>
#include <cstring>

#include "../ofxsFloatState.h"

namespace OFX {
namespace Private {

static_assert(sizeof(std::fenv_t) <= sizeof(FloatStateSaved), "FloatStateSaved is too small");

void saveAndSetFloatState(FloatStateSaved& saved) {
  std::fenv_t env;
  std::feholdexcept(&env);
  std::fesetround(FE_TONEAREST);
  std::memcpy(saved.bytes, &env, sizeof env);
}

void restoreFloatState(const FloatStateSaved& saved) {
  std::fenv_t env;
  std::memcpy(&env, saved.bytes, sizeof env);
  std::fesetenv(&env);
}

}  // namespace Private
}  // namespace OFX
