// How alike two reduced programs are: a score from 0 (nothing in common) to
// 1 (the same sequences), and the stretches they share.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/similar/fingerprint.h"

namespace decmach::tools::similar {

// The shortest stretch of tokens that counts as shared.
inline constexpr std::size_t kShortest = 3;

// A stretch of tokens the same in both: from `a` in the first and `b` in the
// second, `length` tokens.
struct Stretch {
  std::size_t a = 0, b = 0, length = 0;
};

// The longest shared stretches, each at least `shortest` tokens, that do not
// overlap (greedy string tiling), longest first.
std::vector<Stretch> sharedStretches(const std::vector<Token>& a, const std::vector<Token>& b,
                                     std::size_t shortest = kShortest);

// How much the two have in common: the instructions by the stretches of
// them the two share, the data as a bag of values (its order does not
// count); twice the words in common over the words of both. Pairs that share
// few runs of kShortest instructions (a quick count first) are not tiled:
// they get that count's share.
double scoreOf(const std::vector<Token>& a, const std::vector<Token>& b);

}  // namespace decmach::tools::similar
