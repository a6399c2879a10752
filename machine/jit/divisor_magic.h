// Division by a divisor known when the code is compiled, as a multiplication:
// for 2 <= |d| < 2^31 there is a 32-bit multiplier M and a shift s such that,
// for every 32-bit x, the quotient truncated toward zero is
//   q = high 32 bits of the 64-bit product x * M,
//   q += x when d > 0 and M < 0, q -= x when d < 0 and M > 0,
//   q >>= s (arithmetic), then q += 1 when q is negative.
// The translator writes exactly these steps; quotientByMagic does them in C++.
#pragma once

#include <cstdint>

#include "machine/word.h"

namespace decmach::jit {

struct DivisorMagic {
  std::int32_t multiplier = 0;
  int shift = 0;
  int correction = 0;  // +1: add x after the high product, -1: subtract it, 0: neither
};

// Whether divisorMagic holds for d.
constexpr bool hasDivisorMagic(Word d) { return d >= 2 || (d <= -2 && d != INT32_MIN); }

// The smallest multiplier and shift that give every quotient; d as
// hasDivisorMagic allows.
constexpr DivisorMagic divisorMagic(Word d) {
  constexpr std::uint32_t two31 = 0x80000000u;
  const std::uint32_t ad = d < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(d))
                                 : static_cast<std::uint32_t>(d);
  const std::uint32_t t = two31 + (static_cast<std::uint32_t>(d) >> 31);
  const std::uint32_t anc = t - 1 - t % ad;  // the largest x with x % ad == ad - 1 below t
  int p = 31;
  std::uint32_t q1 = two31 / anc;
  std::uint32_t r1 = two31 - q1 * anc;
  std::uint32_t q2 = two31 / ad;
  std::uint32_t r2 = two31 - q2 * ad;
  std::uint32_t delta = 0;
  do {
    ++p;
    q1 *= 2;
    r1 *= 2;
    if (r1 >= anc) {
      ++q1;
      r1 -= anc;
    }
    q2 *= 2;
    r2 *= 2;
    if (r2 >= ad) {
      ++q2;
      r2 -= ad;
    }
    delta = ad - r2;
  } while (q1 < delta || (q1 == delta && r1 == 0));
  DivisorMagic m;
  m.multiplier = static_cast<std::int32_t>(q2 + 1);
  if (d < 0) m.multiplier = static_cast<std::int32_t>(0u - (q2 + 1));
  m.shift = p - 32;
  if (d > 0 && m.multiplier < 0) m.correction = 1;
  if (d < 0 && m.multiplier > 0) m.correction = -1;
  return m;
}

// The quotient by the steps the generated code takes (32-bit wrapping adds).
constexpr Word quotientByMagic(Word x, DivisorMagic m) {
  const std::int64_t product = static_cast<std::int64_t>(x) * m.multiplier;
  auto q = static_cast<std::uint32_t>(static_cast<std::uint64_t>(product) >> 32);
  if (m.correction > 0) q += static_cast<std::uint32_t>(x);
  if (m.correction < 0) q -= static_cast<std::uint32_t>(x);
  // An arithmetic shift of the 32-bit value.
  const auto signedQ = static_cast<std::int32_t>(q);
  const std::int32_t shifted = signedQ >> m.shift;
  return static_cast<Word>(static_cast<std::uint32_t>(shifted) + (static_cast<std::uint32_t>(shifted) >> 31));
}

}  // namespace decmach::jit
