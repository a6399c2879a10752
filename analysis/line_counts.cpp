/*
 * Folds the per-address run counts into one entry per source line: a walk over the addresses in
 * rising order adds each word's count to the entry of its file and line, and the map's key order
 * becomes the result's order.
 */
#include "analysis/line_counts.h"

#include <algorithm>
#include <map>
#include <utility>

namespace decmach::analysis {

std::vector<LineCount> countsByLine(const RunCounts& counts, const tools::DebugInfo& notes) {
  std::map<std::pair<std::uint32_t, std::size_t>, LineCount> lines;
  for (std::size_t a = 0; a < tools::SourcePlaces::size(); ++a) {
    const tools::SourcePlace& place = notes.places[a];
    if (place.kind == tools::Placement::Nothing || place.line == 0) continue;
    auto [it, fresh] = lines.try_emplace({place.file, place.line});
    LineCount& entry = it->second;
    if (fresh) {
      entry.file = place.file;
      entry.line = place.line;
      // Addresses rise, so the entry's first word is its lowest address.
      entry.first = static_cast<Word>(a);
    }
    entry.count += counts.perAddress[a];
    entry.code = entry.code || place.kind == tools::Placement::Code;
  }
  std::vector<LineCount> result;
  result.reserve(lines.size());
  for (auto& [key, entry] : lines) result.push_back(entry);
  return result;
}

}  // namespace decmach::analysis
