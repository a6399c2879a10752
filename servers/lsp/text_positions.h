// Lines and columns of a document as the protocol counts them: lines from 0,
// columns in UTF-16 code units unless the client agreed to UTF-8 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace decmach::servers {

enum class PositionEncoding { Utf16, Utf8 };

struct Position {
  std::size_t line = 0;
  std::size_t character = 0;
};

class LineTable {
 public:
  explicit LineTable(std::string_view text);

  std::size_t lineCount() const { return starts_.size(); }
  // The line's text without its line end (LF or CR LF); empty past the end.
  std::string_view line(std::size_t index) const;
  // The offset in the text where the line starts (the text's size past the end).
  std::size_t lineStart(std::size_t index) const;

  // Column conversions within a line. A column past the line's end is its end;
  // a byte inside a UTF-8 sequence counts as the sequence's start.
  std::size_t character(std::size_t lineIndex, std::size_t byteInLine, PositionEncoding encoding) const;
  std::size_t byteInLine(std::size_t lineIndex, std::size_t character, PositionEncoding encoding) const;

  // The offset in the text of a position, clamped to the document.
  std::size_t offsetOf(Position position, PositionEncoding encoding) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

}  // namespace decmach::servers
