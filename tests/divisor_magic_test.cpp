// Division by multiplying: the multiplier and shift the translator takes for
// a constant divisor must give the truncated quotient of every dividend.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "machine/jit/divisor_magic.h"

namespace decmach::testing {
namespace {

TEST(DivisorMagic, GivesTheTruncatedQuotient) {
  constexpr Word kMin = std::numeric_limits<Word>::min();
  constexpr Word kMax = std::numeric_limits<Word>::max();
  std::vector<Word> divisors = {3, 5, 6, 7, 10, 11, 25, 125, 641, 1000, 6700417, 1103515245,
                                kMax, kMax - 1, 0x40000001, 0x55555556};
  for (int k = 1; k <= 30; ++k) divisors.push_back(Word{1} << k);
  for (std::size_t i = 0, n = divisors.size(); i < n; ++i) divisors.push_back(-divisors[i]);
  divisors.push_back(2);
  divisors.push_back(-2);
  std::mt19937 random(29);
  for (int i = 0; i < 200; ++i) divisors.push_back(static_cast<Word>(random()) | 2);
  for (const Word d : divisors) {
    SCOPED_TRACE(d);
    ASSERT_TRUE(jit::hasDivisorMagic(d));
    const jit::DivisorMagic m = jit::divisorMagic(d);
    std::vector<Word> dividends = {kMin, kMin + 1, kMax, kMax - 1, -1, 0, 1};
    // Around the multiples of d nearest zero and nearest the ends.
    for (const Word q : {Word{1}, Word{2}, Word{-1}, Word{-2}, kMax / d, kMin / d}) {
      const std::int64_t at = std::int64_t{q} * d;
      for (std::int64_t x = at - 1; x <= at + 1; ++x) {
        if (x >= kMin && x <= kMax) dividends.push_back(static_cast<Word>(x));
      }
    }
    for (int i = 0; i < 500; ++i) dividends.push_back(static_cast<Word>(random()));
    for (const Word x : dividends) ASSERT_EQ(jit::quotientByMagic(x, m), x / d) << x;
  }
  EXPECT_FALSE(jit::hasDivisorMagic(0));
  EXPECT_FALSE(jit::hasDivisorMagic(1));
  EXPECT_FALSE(jit::hasDivisorMagic(-1));
  EXPECT_FALSE(jit::hasDivisorMagic(kMin));
}

}  // namespace
}  // namespace decmach::testing
