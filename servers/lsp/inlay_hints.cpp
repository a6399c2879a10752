// Inlay hints: the address of each statement that placed words, before it
// ("000", "012-015" for a string), and, when counts are given, how often it
// ran, after it; for the lines of the requested range.
#include <algorithm>

#include "assembler/program_text.h"
#include "servers/lsp/features.h"

namespace decmach::servers {

json inlayHints(const Document& document, const json& params, const LineCounts& counts) {
  const Position start = positionOf(objectField(objectField(params, "range"), "start"));
  const Position end = positionOf(objectField(objectField(params, "range"), "end"));
  const std::vector<StatementInfo>& statements = document.index().statements;
  json hints = json::array();
  auto st = std::lower_bound(statements.begin(), statements.end(), start.line,
                             [](const StatementInfo& s, std::size_t line) { return s.line < line; });
  for (; st != statements.end() && st->line <= end.line; ++st) {
    if (!st->placed) continue;
    std::string label = tools::threeDigits(st->address);
    if (st->words > 1) label += "-" + tools::threeDigits(st->address + static_cast<Word>(st->words) - 1);
    hints.push_back({{"position", document.range(st->span)["start"]},
                     {"label", label},
                     {"paddingRight", true},
                     {"tooltip", "the address where this statement's " +
                                     std::string(st->words > 1 ? "words start" : "word goes")}});
    if (const auto count = counts.find(st->line); count != counts.end())
      hints.push_back({{"position", document.range(st->span)["end"]},
                       {"label", std::to_string(count->second) + "\u00d7"},
                       {"paddingLeft", true},
                       {"tooltip", "how often this statement ran in the last profile run"}});
  }
  return hints;
}

}  // namespace decmach::servers
