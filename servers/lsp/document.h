// An open document: its text, its line table and its index, and the
// conversions between the index's byte spans and the protocol's ranges.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "servers/lsp/source_index.h"
#include "servers/lsp/text_positions.h"

namespace decmach::servers {

using nlohmann::json;

class Document {
 public:
  // The most a document may hold, far more than a program of 900 words
  // needs: what the server keeps of a document (its index, the answers about
  // it) grows with it. A larger text is refused and nothing of it is kept:
  // the document is empty and refused() says so.
  static constexpr std::size_t kMostBytes = 768 * 1024;

  Document(std::string uri, std::string text, PositionEncoding encoding);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::string& uri() const { return uri_; }
  const std::string& text() const { return text_; }
  const LineTable& lines() const { return lines_; }
  const SourceIndex& index() const { return index_; }
  PositionEncoding encoding() const { return encoding_; }
  bool refused() const { return refused_; }

  // {"start": {...}, "end": {...}} of a span; a Location with the uri.
  json range(const Span& span) const;
  json location(const Span& span) const;
  // A protocol position as a line and a byte column.
  Position bytePosition(const json& position) const;

 private:
  std::string uri_;
  bool refused_;
  std::string text_;
  PositionEncoding encoding_;
  LineTable lines_;  // views text_
  SourceIndex index_;
};

// Reads {"line": L, "character": C}; throws json::exception when it is not one.
Position positionOf(const json& position);

}  // namespace decmach::servers
