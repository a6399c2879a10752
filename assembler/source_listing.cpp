/*
 * Builds the listing in two passes. The addresses that the assembly placed are gathered and sorted
 * by source line, then the source text is walked once with a single cursor moving through that
 * list. Both rise together, so a line finds its words at the cursor without a search.
 */
#include "assembler/source_listing.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace decmach::tools {

namespace {

// Text wider than the column is kept whole, so a long value shifts its row instead of being cut.
void padLeft(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

// "   12  009           111"; the line number left out when it is 0.
void addWordColumns(std::string& out, std::size_t line, Word address, Word word) {
  padLeft(out, line == 0 ? "" : std::to_string(line), 6);
  out += "  ";
  out += threeDigits(address);
  padLeft(out, std::to_string(word), 13);
}

}  // namespace

std::string formatSourceListing(std::string_view source, const Assembly& assembly) {
  // The placed words by line, then address.
  std::vector<std::pair<std::size_t, Word>> placed;
  for (Word a = 0; a < kMemorySize; ++a) {
    const SourcePlace& p = assembly.places[static_cast<std::size_t>(a)];
    if (p.kind != Placement::Nothing) placed.emplace_back(p.line, a);
  }
  std::sort(placed.begin(), placed.end());

  std::string out;
  padLeft(out, "LINE", 6);
  out += "  ADR";
  padLeft(out, "WORD", 13);
  out += "  SOURCE\n";
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  std::size_t line = 0;
  std::size_t next = 0;  // into placed
  // A newline at the very end leaves nothing behind it, so no empty last line is listed.
  while (!source.empty()) {
    const std::size_t end = source.find('\n');
    std::string_view text = source.substr(0, end);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    ++line;
    bool first = true;
    for (; next < placed.size() && placed[next].first == line; ++next) {
      const Word a = placed[next].second;
      addWordColumns(out, first ? line : 0, a, assembly.memory[static_cast<std::size_t>(a)]);
      if (first && !text.empty()) {
        out += "  ";
        out += text;
      }
      out += '\n';
      first = false;
    }
    if (first) {
      padLeft(out, std::to_string(line), 6);
      if (!text.empty()) {
        // 2 + 3 + 13 + 2 blanks stand in for the gap, address, word and gap, which keeps the text
        // in the SOURCE column.
        out.append(20, ' ');
        out += text;
      }
      out += '\n';
    }
    if (end == std::string_view::npos) break;
    source.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace decmach::tools
