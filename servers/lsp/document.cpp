/*
 * Builds a document's derived tables once from its text and translates positions both ways: byte
 * spans to protocol ranges going out, protocol positions to byte columns coming in. Both
 * directions go through the line table with the encoding fixed at construction. An edit therefore
 * means a new Document, not a changed one.
 */
#include "servers/lsp/document.h"

#include "servers/jsonrpc/dispatcher.h"
#include "servers/jsonrpc/message_fields.h"

namespace decmach::servers {

// Members initialize in declaration order, and this relies on it: refused_ reads the size before
// text is moved from, and lines_ and index_ are built from the finished text_. A text of exactly
// kMostBytes is still accepted.
Document::Document(std::string uri, std::string text, PositionEncoding encoding)
    : uri_(std::move(uri)), refused_(text.size() > kMostBytes), text_(refused_ ? std::string() : std::move(text)),
      encoding_(encoding), lines_(text_),
      index_(indexSource(text_)) {}

json Document::range(const Span& span) const {
  return {{"start", {{"line", span.line}, {"character", lines_.character(span.line, span.begin, encoding_)}}},
          {"end", {{"line", span.line}, {"character", lines_.character(span.line, span.end, encoding_)}}}};
}

json Document::location(const Span& span) const { return {{"uri", uri_}, {"range", range(span)}}; }

Position Document::bytePosition(const json& position) const {
  const Position p = positionOf(position);
  return {p.line, lines_.byteInLine(p.line, p.character, encoding_)};
}

// Both fields are bounded to 0..kMost, so the casts to std::size_t lose nothing.
Position positionOf(const json& position) {
  // The protocol's positions are unsigned 31-bit numbers.
  constexpr std::int64_t kMost = 2147483647;
  const std::int64_t line = integerField(position, "line", 0, kMost);
  const std::int64_t character = integerField(position, "character", 0, kMost);
  return {static_cast<std::size_t>(line), static_cast<std::size_t>(character)};
}

}  // namespace decmach::servers
