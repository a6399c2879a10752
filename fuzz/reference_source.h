// A plain model of the character source for the fuzz targets to compare
// against: the whole input is held in one string and read through an index,
// with none of the block, refill and held-carriage-return machinery of the
// real source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "machine/word.h"
#include "streams/char_source.h"
#include "streams/text_readers.h"

namespace decmach::fuzz {

// The text-file rules applied to the whole file at once: a byte 0x1A ends it,
// and a carriage return directly followed by a line feed reads as the feed.
inline std::string asText(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

class ReferenceSource {
 public:
  explicit ReferenceSource(std::string text) : text_(std::move(text)) {}

  bool good() const { return !atEnd_ && !failed_; }
  bool atEnd() const { return atEnd_; }
  bool failed() const { return failed_; }

  int peek() {
    if (pos_ == text_.size()) {
      atEnd_ = true;
      return -1;
    }
    return static_cast<unsigned char>(text_[pos_]);
  }

  int get() {
    if (!good() || peek() < 0) {
      failed_ = true;
      return -1;
    }
    return static_cast<unsigned char>(text_[pos_++]);
  }

  int skipWhiteSpace() {
    while (peek() >= 0 && isWhiteSpace(peek())) ++pos_;
    return peek();
  }

  std::uint64_t lineFeedsTaken() const {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < pos_; ++i) n += text_[i] == '\n' ? 1 : 0;
    return n;
  }

  // Decimal number text, judged by comparing the digit string with the
  // extremes as text rather than by arithmetic.
  bool readDecimal(Word& target) {
    if (!good()) {
      failed_ = true;
      return false;
    }
    int c = skipWhiteSpace();
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      ++pos_;
      c = peek();
    }
    std::string digits;
    while (c >= 0 && isDigit(c)) {
      digits.push_back(static_cast<char>(c));
      ++pos_;
      c = peek();
    }
    if (digits.empty()) {
      failed_ = true;
      return false;
    }
    const std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    const std::string limit = negative ? "2147483648" : "2147483647";
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
      failed_ = true;
      return false;
    }
    const long long value = std::stoll(digits);
    target = static_cast<Word>(negative ? -value : value);
    return true;
  }

  // One line: up to 899 characters; see readLine.
  std::string readLine() {
    if (!good()) {
      failed_ = true;
      return {};
    }
    std::string line;
    for (;;) {
      const int c = peek();
      if (c < 0) {
        if (line.empty()) failed_ = true;
        return line;
      }
      if (c == '\n') {
        ++pos_;
        return line;
      }
      if (line.size() == kLineCapacity - 1) {
        failed_ = true;  // a longer line: its rest stays unread
        return line;
      }
      line.push_back(static_cast<char>(c));
      ++pos_;
    }
  }

  std::string readWord() {
    if (!good()) {
      failed_ = true;
      return {};
    }
    int c = skipWhiteSpace();
    if (c < 0) {
      failed_ = true;
      return {};
    }
    std::string word;
    while (c > 0 && !isWhiteSpace(c)) {
      word.push_back(static_cast<char>(c));
      ++pos_;
      c = peek();
    }
    return word;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

}  // namespace decmach::fuzz
