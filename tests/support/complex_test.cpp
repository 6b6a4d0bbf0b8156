// The complex helpers of the spiral mapping, as exact values. The formulas are part of the
// output's contract (a reference renderer recomputes them), so the cases include inputs where a
// "better" formula (hypot, scaled division) would give another result.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recurva.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.14159265358979323846;

struct Case {
  const char* what;
  OfxPointD result;
  OfxPointD expected;
};

void expectExact(const Case& c) {
  EXPECT_EQ(c.result.x, c.expected.x) << c.what;
  EXPECT_EQ(c.result.y, c.expected.y) << c.what;
}

TEST(ComplexHelpers, ArithmeticIsExactComponentwise) {
  const Case cases[] = {
      {"add", cAdd({1.5, -2.0}, {0.25, 4.0}), {1.75, 2.0}},
      {"sub", cSub({1.5, -2.0}, {0.25, 4.0}), {1.25, -6.0}},
      {"scalar mul", cMulS({1.5, -2.0}, -4.0), {-6.0, 8.0}},
      {"scalar div", cDivS({3.0, -6.0}, 4.0), {0.75, -1.5}},
      // (1 + 2i) / (3 + 4i) = (11 + 2i) / 25.
      {"div", cDiv({1.0, 2.0}, {3.0, 4.0}), {11.0 / 25.0, 2.0 / 25.0}},
      // 1 / i = -i: the sign of the imaginary part is where a transposed formula shows.
      {"div by i", cDiv({1.0, 0.0}, {0.0, 1.0}), {0.0, -1.0}},
      {"div by real", cDiv({3.0, -6.0}, {2.0, 0.0}), {1.5, -3.0}},
  };
  for (const Case& c : cases) expectExact(c);
}

TEST(ComplexHelpers, DivisionUsesTheUnscaledFormula) {
  // |b|^2 overflows to infinity, so a.x * b.x / |b|^2 is inf / inf: not a number. A scaled
  // division would return 0.5 - 0.5i here; the reference does not scale.
  const OfxPointD q = cDiv({1e200, 0.0}, {1e200, 1e200});
  EXPECT_TRUE(std::isnan(q.x));
  EXPECT_TRUE(std::isnan(q.y));
  // Division by zero gives no number either (0 / 0).
  const OfxPointD z = cDiv({1.0, 1.0}, {0.0, 0.0});
  EXPECT_FALSE(std::isfinite(z.x));
}

TEST(ComplexHelpers, LogTakesModulusAsSquareRootOfSumOfSquares) {
  const Case cases[] = {
      // sqrt(25) is exactly 5.
      {"3 + 4i", cLog({3.0, 4.0}), {std::log(5.0), std::atan2(4.0, 3.0)}},
      {"one", cLog({1.0, 0.0}), {0.0, 0.0}},
      {"minus one", cLog({-1.0, 0.0}), {0.0, kPi}},
      {"minus one, negative zero imaginary", cLog({-1.0, -0.0}), {0.0, -kPi}},
      // The centre pixel: ln 0 is minus infinity and atan2(0, 0) is 0.
      {"zero", cLog({0.0, 0.0}), {-kInf, 0.0}},
      // x * x overflows: infinity where hypot would give ln(1.414e200) = 461.2.
      {"huge", cLog({1e200, 1e200}), {kInf, kPi / 4}},
      // x * x underflows to 0: minus infinity where hypot would give ln(1e-200) = -460.5.
      {"tiny", cLog({1e-200, 0.0}), {-kInf, 0.0}},
  };
  for (const Case& c : cases) expectExact(c);
}

TEST(ComplexHelpers, ExpScalesTheUnitCircle) {
  const OfxPointD one = cExp({0.0, 0.0});
  EXPECT_EQ(one.x, 1.0);
  EXPECT_EQ(one.y, 0.0);
  // A sixth of a turn, worked by hand: (1/2, sqrt(3)/2).
  const OfxPointD sixth = cExp({0.0, kPi / 3});
  EXPECT_NEAR(sixth.x, 0.5, 1e-15);
  EXPECT_NEAR(sixth.y, 0.8660254037844386, 1e-15);
  // e^(ln 2 + i pi) = -2.
  const OfxPointD two = cExp({std::log(2.0), kPi});
  EXPECT_DOUBLE_EQ(two.x, -2.0);
  EXPECT_NEAR(two.y, 0.0, 1e-15);
  // The conjugate of the argument gives the conjugate, exactly.
  const OfxPointD up = cExp({0.3, 0.7});
  const OfxPointD down = cExp({0.3, -0.7});
  EXPECT_EQ(down.x, up.x);
  EXPECT_EQ(down.y, -up.y);
  // The modulus is the exponential of the real part and the angle the imaginary part: a
  // modulus of exactly 2 doubles the unit-circle point, bit for bit.
  ASSERT_EQ(std::exp(std::log(2.0)), 2.0);
  const OfxPointD unit = cExp({0.0, 0.7});
  const OfxPointD doubled = cExp({std::log(2.0), 0.7});
  EXPECT_EQ(doubled.x, 2.0 * unit.x);
  EXPECT_EQ(doubled.y, 2.0 * unit.y);
  EXPECT_NEAR(unit.x * unit.x + unit.y * unit.y, 1.0, 1e-15);
  EXPECT_NEAR(std::atan2(unit.y, unit.x), 0.7, 1e-15);
  // exp then log gives back the point (up to rounding) inside the principal branch.
  const OfxPointD w = cLog(cExp({0.25, -1.0}));
  EXPECT_DOUBLE_EQ(w.x, 0.25);
  EXPECT_DOUBLE_EQ(w.y, -1.0);
}

}  // namespace
