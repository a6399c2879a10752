// The machine word and its arithmetic.
#pragma once

#include <cstdint>

namespace decmach {

// Every memory cell and register holds one 32-bit two's-complement word.
using Word = std::int32_t;

inline constexpr Word kMemorySize = 900;   // addresses 0..899
inline constexpr Word kEmptyStack = 900;   // sp while nothing is pushed

// Add, Subtract and Multiply keep the low 32 bits of the exact result.
// The arithmetic goes through unsigned types so that it never overflows.
constexpr Word wrapAdd(Word a, Word b) {
  return static_cast<Word>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr Word wrapSubtract(Word a, Word b) {
  return static_cast<Word>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr Word wrapMultiply(Word a, Word b) {
  return static_cast<Word>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Quotient truncated toward zero; the divisor must not be 0. The one quotient
// that does not fit, -2147483648 / -1, wraps to -2147483648 like the others.
constexpr Word wrapDivide(Word a, Word b) {
  if (b == -1) return wrapSubtract(0, a);
  return a / b;
}

// An instruction word splits into opcode (quotient by 1000) and operand
// (remainder); both truncate toward zero, so the operand has the word's sign.
constexpr Word opcodeOf(Word w) { return w / 1000; }
constexpr Word operandOf(Word w) { return w % 1000; }

// True when an address names a memory word.
constexpr bool inMemory(Word address) {
  return static_cast<std::uint32_t>(address) < static_cast<std::uint32_t>(kMemorySize);
}

}  // namespace decmach
