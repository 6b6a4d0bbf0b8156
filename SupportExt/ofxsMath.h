#ifndef OFXS_MATH_H
#define OFXS_MATH_H
// Mathematical constants of the helpers.

namespace OFX {

// Pi as the double nearest to it.
inline constexpr double ofxsPi() { return 3.14159265358979323846264338327950288; }

}  // namespace OFX

#endif
