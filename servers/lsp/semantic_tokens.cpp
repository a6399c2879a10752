// Semantic tokens: every token of the source with its kind, as the protocol's
// relative five-number encoding, for the whole document or a range of lines.
#include <algorithm>

#include "servers/lsp/features.h"

namespace decmach::servers {

namespace {

// The legend's order: an index into it is a token's type.
enum TokenType { kKeyword, kMacro, kFunction, kVariable, kNumber, kString, kComment, kCharacter };
// A modifier's bit number is its index in the legend's tokenModifiers, so bit 1 is
// "defaultLibrary".
constexpr unsigned kDeclaration = 1u << 0;
constexpr unsigned kDefaultLibrary = 1u << 1;

struct Classified {
  Span span;
  int type = 0;
  unsigned modifiers = 0;
};

// False means the token is left out of the answer, so an unknown name gets no colour from the
// server.
bool classify(const IndexedToken& token, Classified& out) {
  out.span = token.span;
  out.modifiers = 0;
  switch (token.role) {
    case TokenRole::Mnemonic: out.type = kKeyword; return true;
    case TokenRole::Directive: out.type = kMacro; return true;
    case TokenRole::Service:
      out.type = kFunction;
      out.modifiers = kDefaultLibrary;
      return true;
    case TokenRole::LabelDefinition:
      out.type = kVariable;
      out.modifiers = kDeclaration;
      return true;
    case TokenRole::LabelUse: out.type = kVariable; return true;
    case TokenRole::Number: out.type = kNumber; return true;
    case TokenRole::Text: out.type = kString; return true;
    case TokenRole::Character: out.type = kCharacter; return true;
    case TokenRole::Unknown: return false;
  }
  return false;
}

// Both lines are inclusive. First merges tokens and comments into source order, then writes each
// as five numbers relative to the one before.
json encode(const Document& document, std::size_t firstLine, std::size_t lastLine) {
  const SourceIndex& index = document.index();
  std::vector<Classified> found;
  // The binary search relies on the index holding its tokens by ascending line; the comments below
  // need the same.
  const auto from = std::lower_bound(index.tokens.begin(), index.tokens.end(), firstLine,
                                     [](const IndexedToken& t, std::size_t line) { return t.span.line < line; });
  auto comment = std::lower_bound(index.comments.begin(), index.comments.end(), firstLine,
                                  [](const Span& s, std::size_t line) { return s.line < line; });
  // Tokens and comments in source order: a line's comment follows its tokens.
  for (auto t = from; t != index.tokens.end() && t->span.line <= lastLine; ++t) {
    while (comment != index.comments.end() && comment->line < t->span.line) found.push_back({*comment++, kComment, 0});
    Classified c;
    if (classify(*t, c)) found.push_back(c);
  }
  // What remains is the comment of the last token's line and those on later lines without tokens.
  for (; comment != index.comments.end() && comment->line <= lastLine; ++comment)
    found.push_back({*comment, kComment, 0});

  json data = json::array();
  // Position of the last token written. Starting at zero makes the first token's numbers absolute.
  std::size_t line = 0;
  std::size_t start = 0;
  const LineTable& lines = document.lines();
  for (const Classified& c : found) {
    // Converted before subtracting, because the client counts distances and lengths in its own
    // units, not in bytes.
    const std::size_t begin = lines.character(c.span.line, c.span.begin, document.encoding());
    const std::size_t end = lines.character(c.span.line, c.span.end, document.encoding());
    // Skipped before line and start are updated, so the next token is still measured from one the
    // client has received.
    if (end <= begin) continue;
    data.push_back(c.span.line - line);
    data.push_back(c.span.line == line ? begin - start : begin);
    data.push_back(end - begin);
    data.push_back(c.type);
    data.push_back(c.modifiers);
    line = c.span.line;
    start = begin;
  }
  return {{"data", std::move(data)}};
}

}  // namespace

// The names must keep the order of TokenType and of the modifier bits; a name inserted in one
// place alone would shift the meaning of those after it.
json semanticTokensLegend() {
  return {{"tokenTypes", {"keyword", "macro", "function", "variable", "number", "string", "comment", "character"}},
          {"tokenModifiers", {"declaration", "defaultLibrary"}}};
}

json semanticTokensFull(const Document& document, const json&) {
  // The largest line number stands for no upper limit.
  return encode(document, 0, static_cast<std::size_t>(-1));
}

json semanticTokensRange(const Document& document, const json& params) {
  const Position start = positionOf(objectField(objectField(params, "range"), "start"));
  const Position end = positionOf(objectField(objectField(params, "range"), "end"));
  if (end.line < start.line) return {{"data", json::array()}};
  return encode(document, start.line, end.line);
}

}  // namespace decmach::servers
