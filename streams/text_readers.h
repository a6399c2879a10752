// The readers of text that the loader and the console share: a decimal
// number, a line, a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "streams/char_source.h"

namespace decmach {

// Decimal number text: white space, an optional sign, then digits up to the first
// character that is not one (left unread). On success `target` gets the value;
// when no digit comes or the value does not fit 32 bits, the source becomes
// failed and `target` keeps what it held (a sign and all the digits are taken).
bool readDecimal(CharSource& in, std::int32_t& target);

// One line into `line`: at most 899 characters then a NUL; the line feed is
// taken, not stored. A longer line leaves its rest unread and fails the source;
// so does meeting the end of input before taking anything. Returns the number
// of characters stored.
inline constexpr std::size_t kLineCapacity = 900;
std::size_t readLine(CharSource& in, std::array<char, kLineCapacity>& line);

// One word: white space skipped, then the characters up to the next white space,
// NUL or end of input, which stays unread. Empty when the input ends first.
std::string readWord(CharSource& in);

}  // namespace decmach
