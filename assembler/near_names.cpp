/*
 * Measures how far two names are apart with a table of edit counts, and picks from a list the name
 * nearest to a mistyped one. nearestName first drops candidates by length, then has editDistance
 * score the rest, keeping the best so far.
 */
#include "assembler/near_names.h"

#include <algorithm>

namespace decmach::tools {

namespace {

char folded(char c, bool ignoreCase) { return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b, bool ignoreCase) {
  // Three rows of the table are enough for a swap of neighbours.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = folded(a[i - 1], ignoreCase) == folded(b[j - 1], ignoreCase);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      // A swap counts as one edit from the row two above: "laod" against "load" gives 1, where
      // replacements alone would give 2.
      if (i > 1 && j > 1 && folded(a[i - 1], ignoreCase) == folded(b[j - 2], ignoreCase) &&
          folded(a[i - 2], ignoreCase) == folded(b[j - 1], ignoreCase))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // The two swaps rotate the rows without copying: previous becomes row i, before becomes row i
    // - 1, and current gets the oldest row to overwrite.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::string nearestName(std::string_view typed, const std::vector<NameChoice>& candidates) {
  // Names longer than any mnemonic, service or sensible label are not compared.
  constexpr std::size_t kLongest = 64;
  if (typed.empty() || typed.size() > kLongest) return {};
  const std::size_t allowed = typed.size() <= 4 ? 1 : 2;
  std::string_view best;
  std::size_t bestDistance = allowed + 1;
  for (const NameChoice& c : candidates) {
    // The distance is at least the length gap, so this skips the table without losing a match.
    const std::size_t lengthGap = c.name.size() > typed.size() ? c.name.size() - typed.size() : typed.size() - c.name.size();
    if (c.name.size() > kLongest || lengthGap > allowed) continue;
    const std::size_t d = editDistance(typed, c.name, c.ignoreCase);
    if (d == 0) return {};
    if (d < bestDistance && d < typed.size()) {
      best = c.name;
      bestDistance = d;
    }
  }
  return std::string(best);
}

}  // namespace decmach::tools
