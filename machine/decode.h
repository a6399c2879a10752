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

// X(name): every step the loop can take, in the order of the enumeration; the
// loop's dispatch table is built from the same list.
#define DECMACH_STEP_LIST(X)                                                  \
  X(Undecoded) /* the word was written since it was last decoded */         \
  X(Halt)                                                                   \
  X(Load)                                                                   \
  X(LoadIndirect)                                                           \
  X(LoadImmediate)                                                          \
  X(Store)                                                                  \
  X(StoreIndirect)                                                          \
  X(Add)                                                                    \
  X(Subtract)                                                               \
  X(Multiply)                                                               \
  X(Divide)                                                                 \
  X(ReadChar)                                                               \
  X(WriteChar)                                                              \
  X(Jump)                                                                   \
  X(JumpIfPositive)                                                         \
  X(JumpIfNegative)                                                         \
  X(JumpIfZero)                                                             \
  X(Call) /* a subroutine call; the operand may lie past the memory */      \
  X(CallPrintNumber)                                                        \
  X(CallPrintString)                                                        \
  X(CallReadNumber)                                                         \
  X(CallReadString)                                                         \
  X(Return)                                                                 \
  X(Push)                                                                   \
  X(Pop)                                                                    \
  X(NoOp)                                                                   \
  X(BadOpcode)         /* opcode outside 0..20 */                           \
  X(BadOperandAddress) /* an addressing instruction with an operand from 900 up */ \
  X(FetchOutside)      /* entries past the memory: a fetch there faults */

enum class Step : std::uint8_t {
#define DECMACH_STEP_ENUMERATOR(name) name,
  DECMACH_STEP_LIST(DECMACH_STEP_ENUMERATOR)
#undef DECMACH_STEP_ENUMERATOR
};

struct DecodedWord {
  Step step = Step::Undecoded;
  std::uint16_t operand = 0;  // 0..999
};

DecodedWord decodeWord(Word w);

}  // namespace decmach
