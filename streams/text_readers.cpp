#include "streams/text_readers.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace decmach {

namespace {

// The value of a sign (when `negative` is set) and a magnitude taken from a
// run of digits, if it fits 32 bits.
bool wordOfMagnitude(std::uint64_t magnitude, bool negative, std::int32_t& target) {
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
  const auto low = static_cast<std::uint32_t>(magnitude);
  target = static_cast<std::int32_t>(negative ? 0u - low : low);
  return true;
}

// The common case, straight from the buffered block: a number that ends
// before the block does. Reads it and returns true (the source fails when the
// value does not fit); returns false, having taken nothing, for everything
// else, which the character-by-character read below handles.
bool readDecimalInBlock(CharSource& in, std::int32_t& target) {
  const std::string_view block = in.available();
  const char* const start = block.data();
  const char* const end = start + block.size();
  const char* p = start;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (std::endian::native == std::endian::little && end - p >= 8) {
    // Eight characters at once: a number of one to seven digits ends among
    // them (every byte whose high half is not 3 or whose low half is past 9
    // is not a digit; the lowest such byte is the first one, in load order).
    std::uint64_t chars;
    std::memcpy(&chars, p, 8);
    const std::uint64_t highs = (chars & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u;
    const std::uint64_t lows = ((chars & 0x0F0F0F0F0F0F0F0Fu) + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u;
    const std::uint64_t others = highs | lows;
    if (others != 0) {
      const int length = std::countr_zero(others) / 8;
      if (length == 0) return false;
      // The digits moved to the end of an eight-digit number with leading
      // zeros, then combined pairwise, in fours and in eights.
      std::uint64_t v = (chars << (8 * (8 - length))) & 0x0F0F0F0F0F0F0F0Fu;
      v = (v * 2561) >> 8;
      v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
      v = ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
      in.consume(static_cast<std::size_t>(p + length - start));
      const auto low = static_cast<std::uint32_t>(v);
      target = static_cast<std::int32_t>(negative ? 0u - low : low);
      return true;
    }
  }
  const char* const digits = p;
  while (p != end && *p == '0') ++p;  // leading zeros add nothing
  const char* const significant = p;
  std::uint64_t magnitude = 0;
  for (; p != end; ++p) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (digit > 9) break;
    magnitude = magnitude * 10 + digit;  // wraps only past 19 digits, refused below
  }
  if (p == end || p == digits) return false;
  in.consume(static_cast<std::size_t>(p - start));
  // Ten significant digits at most fit 32 bits.
  if (p - significant > 10 || !wordOfMagnitude(magnitude, negative, target)) in.fail();
  return true;
}

}  // namespace

bool readDecimal(CharSource& in, std::int32_t& target) {
  if (!in.good()) {
    in.fail();
    return false;
  }
  in.flushTie();
  int c = in.skipWhiteSpace();
  if (c >= 0 && readDecimalInBlock(in, target)) return in.good();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.advance();
    c = in.peek();
  }
  if (c < 0 || !isDigit(c)) {
    in.fail();
    return false;
  }
  // The magnitude stops growing once it is past every 32-bit value; the digits are
  // taken all the same.
  constexpr std::uint64_t kPastRange = 2147483649u;
  std::uint64_t magnitude = 0;
  do {
    if (magnitude < kPastRange) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    in.advance();
    c = in.peek();
  } while (c >= 0 && isDigit(c));
  if (!wordOfMagnitude(magnitude, negative, target)) {
    in.fail();
    return false;
  }
  return true;
}

std::size_t readLine(CharSource& in, std::array<char, kLineCapacity>& line) {
  constexpr std::size_t kMost = kLineCapacity - 1;
  std::size_t stored = 0;
  if (!in.good()) {
    in.fail();
    line[0] = '\0';
    return 0;
  }
  in.flushTie();
  bool tookAny = false;
  for (;;) {
    const std::string_view block = in.available();
    if (block.empty()) {  // the input ended
      if (!tookAny) in.fail();
      break;
    }
    const std::size_t scan = std::min(block.size(), kMost - stored);
    const void* feed = std::memchr(block.data(), '\n', scan);
    const std::size_t take =
        feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - block.data())
                        : scan;
    std::memcpy(line.data() + stored, block.data(), take);
    stored += take;
    in.consume(take);
    tookAny = tookAny || take > 0;
    if (feed != nullptr) {
      in.consume(1);
      break;
    }
    if (stored == kMost) {
      // Full: only a line feed or the end of input may follow.
      const int c = in.peek();
      if (c == '\n') in.advance();
      else if (c >= 0) in.fail();
      break;
    }
  }
  line[stored] = '\0';
  return stored;
}

std::string readWord(CharSource& in) {
  std::string word;
  if (!in.good()) {
    in.fail();
    return word;
  }
  in.flushTie();
  int c = in.skipWhiteSpace();
  if (c < 0) {
    in.fail();
    return word;
  }
  while (c > 0 && !isWhiteSpace(c)) {
    word.push_back(static_cast<char>(c));
    in.advance();
    c = in.peek();
  }
  return word;
}

}  // namespace decmach
