/*
 * Translates between the byte columns of the index and the line and character pairs of the
 * protocol, in the encoding that the document was made with.
 */
#include "servers/lsp/document.h"

#include "servers/jsonrpc/dispatcher.h"

namespace decmach::servers {

// Members are initialized in the order of their declaration, not of this list. lines_ views text_,
// so text_ has to stay declared before it.
Document::Document(std::string uri, std::string text, PositionEncoding encoding)
    : uri_(std::move(uri)), text_(std::move(text)), encoding_(encoding), lines_(text_),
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

Position positionOf(const json& position) {
  // Read as signed numbers, so that -1 is refused below instead of turning into a huge
  // std::size_t.
  const auto line = position.at("line").get<std::int64_t>();
  const auto character = position.at("character").get<std::int64_t>();
  if (line < 0 || character < 0) throw RpcError(ErrorCode::InvalidParams, "a position has no negative parts");
  return {static_cast<std::size_t>(line), static_cast<std::size_t>(character)};
}

}  // namespace decmach::servers
