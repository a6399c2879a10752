// The console operations of the machine: the character instructions ReadChar
// and WriteChar, and the four services that a Call of 900, 925, 950 or 975 runs.
#pragma once

#include <array>
#include <cstdint>

#include "machine/machine_state.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"
#include "streams/text_readers.h"

namespace decmach {

// The console of one run: its two streams and the state that the operations
// keep between them.
struct Console {
  Console(CharSource& in, OutputBuffer& out) : input(in), output(out) {}

  CharSource& input;
  OutputBuffer& output;
  // The last character that went through the machine: read by ReadChar, or
  // written by WriteChar or PrintString. Starts as 0.
  std::int8_t ascii = 0;
  // ReadString's line buffer: up to 899 characters and a NUL.
  std::array<char, kLineCapacity> string{};
};

// Characters enter the machine sign-extended and leave as their low 8 bits.
constexpr Word wordOfChar(char c) { return static_cast<std::int8_t>(c); }
constexpr char charOfWord(Word w) { return static_cast<char>(static_cast<std::uint8_t>(w & 0xFF)); }

// Returns the new acc: the next character that is not white space, or what
// the character cell holds when none can be read.
Word readChar(Console& console);
// Inline: a program that prints runs it once a character.
inline void writeChar(Console& console, Word acc) {
  const char c = charOfWord(acc);
  console.ascii = static_cast<std::int8_t>(c);
  console.output.put(c);
}

enum class ServiceResult {
  Done,
  BadAddress,  // a string that does not lie within memory; nothing was written
};

// The four services, one function each; the loop's Call handler of each
// service calls it. They change acc and memory, never pc or sp.
void printNumber(Console& console, Word value);
// Returns the new acc: the number read, or `acc` when the read failed.
inline Word readNumber(Console& console, Word acc) {
  Word value = acc;  // a copy, so that the caller's acc never escapes
  readDecimal(console.input, value);
  return value;
}
// The string that starts at state.acc.
ServiceResult printString(const MachineState& state, Console& console);
// Two lines; the second is stored from state.acc.
ServiceResult readString(MachineState& state, Console& console);

}  // namespace decmach
