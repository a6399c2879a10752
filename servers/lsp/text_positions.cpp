/*
 * Converts between byte offsets and line/column positions. The constructor records where lines
 * start, and line() cuts a line out of the text from those starts. UTF-16 conversions walk that
 * line from its beginning with sequenceAt, and offsetOf adds the resulting byte to the line's
 * start. The table only views the text, so the caller's buffer must outlive it unchanged.
 */
#include "servers/lsp/text_positions.h"

namespace decmach::servers {

namespace {

// The length of the UTF-8 sequence that starts with `lead`, and how many UTF-16
// units it takes. A byte that cannot start a sequence stands for itself.
struct Sequence {
  std::size_t bytes;
  std::size_t units;
};

Sequence sequenceAt(std::string_view line, std::size_t at) {
  const auto lead = static_cast<unsigned char>(line[at]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead < 0xF8) length = 4;
  else if (lead >= 0xE0) length = 3;
  else if (lead >= 0xC0) length = 2;
  if (length > 1) {
    // A sequence cut off by the line's end counts as single bytes, so a walk never steps past the
    // line.
    if (at + length > line.size()) return {1, 1};
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(line[at + i]) & 0xC0) != 0x80) return {1, 1};
  }
  return {length, length == 4 ? 2u : 1u};
}

}  // namespace

LineTable::LineTable(std::string_view text) : text_(text) {
  // Even empty text has one line; "a\n" has two, starting at 0 and 2.
  starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts_.push_back(i + 1);
}

std::size_t LineTable::lineStart(std::size_t index) const {
  return index < starts_.size() ? starts_[index] : text_.size();
}

std::string_view LineTable::line(std::size_t index) const {
  if (index >= starts_.size()) return {};
  const std::size_t begin = starts_[index];
  // The next start minus one leaves out the LF: for "ab\r\ncd" that is 3, and dropping the CR
  // makes it 2.
  std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_.size();
  if (end > begin && text_[end - 1] == '\r') --end;
  return text_.substr(begin, end - begin);
}

std::size_t LineTable::character(std::size_t lineIndex, std::size_t byteInLine,
                                 PositionEncoding encoding) const {
  const std::string_view text = line(lineIndex);
  if (byteInLine > text.size()) byteInLine = text.size();
  if (encoding == PositionEncoding::Utf8) return byteInLine;
  std::size_t units = 0;
  for (std::size_t at = 0; at < byteInLine;) {
    const Sequence s = sequenceAt(text, at);
    at += s.bytes;
    units += s.units;
  }
  return units;
}

std::size_t LineTable::byteInLine(std::size_t lineIndex, std::size_t character,
                                  PositionEncoding encoding) const {
  const std::string_view text = line(lineIndex);
  if (encoding == PositionEncoding::Utf8) return character < text.size() ? character : text.size();
  std::size_t at = 0;
  std::size_t units = 0;
  while (at < text.size()) {
    const Sequence s = sequenceAt(text, at);
    // A column inside a surrogate pair stops before its character: column 1 on a leading four-byte
    // sequence gives byte 0, since 0 + 2 > 1.
    if (units + s.units > character) break;
    units += s.units;
    at += s.bytes;
  }
  return at;
}

std::size_t LineTable::offsetOf(Position position, PositionEncoding encoding) const {
  if (position.line >= starts_.size()) return text_.size();
  return starts_[position.line] + byteInLine(position.line, position.character, encoding);
}

}  // namespace decmach::servers
