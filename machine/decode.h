// The decoded form of an instruction word, as the interpreter's loop runs it.
//
// A word's decoding folds in every check that depends on the word alone: an
// opcode outside the instruction set, an operand address past the memory, a
// Call operand that names a service. The loop keeps one decoded entry per
// address and decodes a word only when execution first reaches it after it
// was written.
#pragma once

#include <cstdint>

#include "machine/word.h"

namespace decmach {

enum class Step : std::uint8_t {
  Undecoded,  // the word was written since it was last decoded
  Halt,
  Load,
  LoadIndirect,
  LoadImmediate,
  Store,
  StoreIndirect,
  Add,
  Subtract,
  Multiply,
  Divide,
  ReadChar,
  WriteChar,
  Jump,
  JumpIfPositive,
  JumpIfNegative,
  JumpIfZero,
  Call,  // a subroutine call; the operand may lie past the memory
  CallPrintNumber,
  CallPrintString,
  CallReadNumber,
  CallReadString,
  Return,
  Push,
  Pop,
  NoOp,
  BadOpcode,          // opcode outside 0..20
  BadOperandAddress,  // an addressing instruction with an operand from 900 up
  FetchOutside,       // entries past the memory: a fetch there faults
};

struct DecodedWord {
  Step step = Step::Undecoded;
  std::uint16_t operand = 0;  // 0..999
};

DecodedWord decodeWord(Word w);

}  // namespace decmach
