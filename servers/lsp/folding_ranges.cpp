// Folding ranges: a label's stretch (up to the next label, without the blank
// lines before it) and blocks of two or more comment lines.
#include "servers/lsp/features.h"

namespace decmach::servers {

namespace {

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> labelBlocks(const Document& document) {
  const std::vector<LabelInfo>& labels = document.index().labels;
  const LineTable& lines = document.lines();
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::size_t first = labels[i].definition.line;
    std::size_t next = lines.lineCount();
    // The next label on a later line (several may stand on one line).
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      if (labels[j].definition.line > first) {
        next = labels[j].definition.line;
        break;
      }
    if (i + 1 < labels.size() && labels[i + 1].definition.line == first) continue;  // folded with the last one
    std::size_t last = next - 1;
    while (last > first && blank(lines.line(last))) --last;
    blocks.push_back({first, last});
  }
  return blocks;
}

json foldingRanges(const Document& document, const json&) {
  json ranges = json::array();
  for (const auto& [first, last] : labelBlocks(document))
    if (last > first) ranges.push_back({{"startLine", first}, {"endLine", last}, {"kind", "region"}});
  // Comment lines: a comment is all the line holds.
  const LineTable& lines = document.lines();
  std::size_t runStart = 0;
  std::size_t runLength = 0;
  auto endRun = [&] {
    if (runLength >= 2)
      ranges.push_back({{"startLine", runStart}, {"endLine", runStart + runLength - 1}, {"kind", "comment"}});
    runLength = 0;
  };
  for (const Span& c : document.index().comments) {
    std::string_view before = lines.line(c.line).substr(0, c.begin);
    if (c.line == 0 && before.starts_with("\xEF\xBB\xBF")) before.remove_prefix(3);
    const bool alone = blank(before);
    if (!alone || (runLength > 0 && c.line != runStart + runLength)) endRun();
    if (!alone) continue;
    if (runLength == 0) runStart = c.line;
    ++runLength;
  }
  endRun();
  return ranges;
}

}  // namespace decmach::servers
