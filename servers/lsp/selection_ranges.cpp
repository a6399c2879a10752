// Selection ranges: from the token at a position out to its statement, its
// line, its label's stretch and the whole document.
#include "servers/lsp/features.h"

namespace decmach::servers {

namespace {

// Unlike a Span, it may run over several lines, as a label's block or the whole document does.
struct Stretch {
  Position start;
  Position end;  // byte columns
  bool contains(const Stretch& o) const {
    auto le = [](const Position& a, const Position& b) {
      return a.line < b.line || (a.line == b.line && a.character <= b.character);
    };
    return le(start, o.start) && le(o.end, end) &&
           !(start.line == o.start.line && start.character == o.start.character && end.line == o.end.line &&
             end.character == o.end.character);
  }
};

// Columns stay in bytes until here, where they become the units agreed with the client.
json rangeOf(const Document& document, const Stretch& s) {
  const LineTable& lines = document.lines();
  return {{"start", {{"line", s.start.line}, {"character", lines.character(s.start.line, s.start.character, document.encoding())}}},
          {"end", {{"line", s.end.line}, {"character", lines.character(s.end.line, s.end.character, document.encoding())}}}};
}

}  // namespace

json selectionRanges(const Document& document, const json& params) {
  const SourceIndex& index = document.index();
  const LineTable& lines = document.lines();
  const auto blocks = labelBlocks(document);
  json result = json::array();
  for (const json& p : arrayField(params, "positions")) {
    const Position at = document.bytePosition(p);
    std::vector<Stretch> chain;  // innermost first
    // Keeps the chain strictly growing, since each parent must enclose its child. For a line
    // holding just "halt", token, statement and trimmed line are all bytes 0 to 4, so the last two
    // are dropped.
    auto push = [&chain](Stretch s) {
      if (chain.empty() || s.contains(chain.back())) chain.push_back(s);
    };
    // A position past the end is moved to the last line, and to column 0 there, as its own column
    // belonged to another line. The subtraction needs a table of at least one line.
    const std::size_t line = std::min(at.line, lines.lineCount() - 1);
    const std::size_t column = at.line < lines.lineCount() ? at.character : 0;
    if (const IndexedToken* t = index.tokenAt(line, column)) push({{line, t->span.begin}, {line, t->span.end}});
    for (const StatementInfo& st : index.statements)
      if (st.line == line && st.span.begin <= column && column <= st.span.end)
        push({{line, st.span.begin}, {line, st.span.end}});
    const std::string_view text = lines.line(line);
    // On a blank line the search finds nothing and the minimum gives the line's size, so first
    // equals last and no stretch is added.
    const std::size_t first = std::min(text.find_first_not_of(" \t"), text.size());
    std::size_t last = text.size();
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    // The trimmed line, with its labels and comment: a tab, "load 5" and two blanks give bytes 1
    // to 7.
    if (first < last) push({{line, first}, {line, last}});
    for (const auto& [from, to] : blocks)
      if (from <= line && line <= to) push({{from, 0}, {to, lines.line(to).size()}});
    const std::size_t end = lines.lineCount() - 1;
    push({{0, 0}, {end, lines.line(end).size()}});
    if (chain.empty()) chain.push_back({{line, column}, {line, column}});
    json node = nullptr;
    // Walks from the outermost stretch inwards, moving the node built so far into the next one as
    // its parent. The node left at the end is the innermost, which is what the protocol expects
    // for each position.
    for (auto s = chain.rbegin(); s != chain.rend(); ++s) {
      json next = {{"range", rangeOf(document, *s)}};
      if (!node.is_null()) next["parent"] = std::move(node);
      node = std::move(next);
    }
    result.push_back(std::move(node));
  }
  return result;
}

}  // namespace decmach::servers
