// The remainder takes the divisor's sign; whole operands take an integer
// path that must agree with the floating one bit for bit, zero signs included.

#include <gtest/gtest.h>

#include <cmath>

#include "eval/operators.hpp"

namespace Sass {
  namespace {

    struct Modulo_Case {
      double dividend;
      double divisor;
      double expected;
    };

    TEST(NumberModulo, WholeOperandsAgreeWithFmodIncludingZeroSigns)
    {
      const double big = 9007199254740992.0;
      const Modulo_Case cases[] = {
          {7, 3, 1},
          {-5, 3, 1},
          {5, -3, -1},
          {-7, -3, -1},
          {6, 3, 0},
          {-6, 3, -0.0},
          {6, -3, 0},
          {-0.0, 4, -0.0},
          {0, -4, 0},
          {5.5, 2, 1.5},
          {-5.5, 2, 0.5},
          {big - 1, 10, 1},
          {big * 4 + 8, 6, std::fmod(big * 4 + 8, 6)},
          {1e300, 7, std::fmod(1e300, 7)},
          {7, 1e300, 7},
      };
      for (const Modulo_Case& row : cases) {
        double result = number_modulo(row.dividend, row.divisor);
        EXPECT_EQ(result, row.expected) << row.dividend << " % " << row.divisor;
        EXPECT_EQ(std::signbit(result), std::signbit(row.expected)) << row.dividend << " % " << row.divisor;
      }
    }

  }
}
