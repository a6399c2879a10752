/*
 * Scores how alike two token sequences are. scoreOf splits each into instructions and data,
 * matches the data regardless of order, and compares the instructions by a cheap count of short
 * runs first. Only pairs that pass this count go on to sharedStretches, whose repeated search over
 * both sequences costs far more.
 */
#include "tools/similar/compare.h"

#include <algorithm>
#include <map>

namespace decmach::tools::similar {

namespace {

// Counts each run of k neighbouring tokens by a hash that depends on their order. Seven tokens
// with k = 3 give five runs; fewer than k tokens give none.
std::map<std::uint64_t, std::size_t> gramsOf(const std::vector<Token>& t, std::size_t k) {
  std::map<std::uint64_t, std::size_t> grams;
  if (t.size() < k) return grams;
  for (std::size_t i = 0; i + k <= t.size(); ++i) {
    std::uint64_t h = 0;
    for (std::size_t j = 0; j < k; ++j) h = (h ^ t[i + j].hash) * 0x100000001b3ull + j;
    ++grams[h];
  }
  return grams;
}

}  // namespace

std::vector<Stretch> sharedStretches(const std::vector<Token>& a, const std::vector<Token>& b, std::size_t shortest) {
  std::vector<bool> usedA(a.size()), usedB(b.size());
  std::vector<Stretch> found;
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  while (true) {
    // The longest run of tokens equal in both and used in neither.
    Stretch best;
    std::fill(previous.begin(), previous.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
      current[0] = 0;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const bool same = !usedA[i - 1] && !usedB[j - 1] && a[i - 1].hash == b[j - 1].hash;
        // Extends the run that ended one token earlier in both. A run of 3 ending at i = 5 starts
        // at index 2.
        current[j] = same ? previous[j - 1] + 1 : 0;
        if (current[j] > best.length) best = {i - current[j], j - current[j], current[j]};
      }
      std::swap(previous, current);
    }
    // The floor of 1 ends the loop even when shortest is 0, as an empty best would otherwise be
    // found again for ever.
    if (best.length < std::max<std::size_t>(shortest, 1)) break;
    // Used tokens match nothing in later rounds, which keeps the stretches from overlapping.
    for (std::size_t k = 0; k < best.length; ++k) usedA[best.a + k] = usedB[best.b + k] = true;
    found.push_back(best);
  }
  return found;
}

namespace {

// Twice the runs of k tokens the two share over the runs both have.
double gramShare(const std::vector<Token>& a, const std::vector<Token>& b, std::size_t k) {
  // For example, 5 and 4 runs with 3 in common give 6 / 9, about 0.67.
  const auto ga = gramsOf(a, k), gb = gramsOf(b, k);
  std::size_t shared = 0, all = 0;
  for (const auto& [h, n] : ga) {
    all += n;
    if (const auto it = gb.find(h); it != gb.end()) shared += std::min(n, it->second);
  }
  for (const auto& [h, n] : gb) all += n;
  return all == 0 ? 0 : 2.0 * static_cast<double>(shared) / static_cast<double>(all);
}

// Below this share of runs in common, a pair is not tiled.
constexpr double kWorthTiling = 0.1;

}  // namespace

double scoreOf(const std::vector<Token>& a, const std::vector<Token>& b) {
  if (a.empty() || b.empty()) return 0;
  std::vector<Token> codeA, codeB;
  std::map<std::uint64_t, std::size_t> dataA, dataB;
  for (const Token& t : a) t.data ? void(++dataA[t.hash]) : codeA.push_back(t);
  for (const Token& t : b) t.data ? void(++dataB[t.hash]) : codeB.push_back(t);
  std::size_t common = 0;
  for (const auto& [h, n] : dataA)
    if (const auto it = dataB.find(h); it != dataB.end()) common += std::min(n, it->second);
  if (!codeA.empty() && !codeB.empty()) {
    // Shrinks for very short programs, so that two equal instructions alone can still match.
    const std::size_t k = std::min({kShortest, codeA.size(), codeB.size()});
    if (gramShare(codeA, codeB, k) < kWorthTiling) {
      // Too little in common to be worth tiling: the quick share stands.
      return gramShare(a, b, std::min({kShortest, a.size(), b.size()}));
    }
    for (const Stretch& s : sharedStretches(codeA, codeB, k)) common += s.length;
  }
  // Words of 10 and 8 with 6 in common score 12 / 18, about 0.67.
  return 2.0 * static_cast<double>(common) / static_cast<double>(a.size() + b.size());
}

}  // namespace decmach::tools::similar
