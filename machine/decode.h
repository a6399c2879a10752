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

// X(name): every handler of the loop, in the order of the enumeration; the
// loop's dispatch table is built from the same list. Each opcode's handler
// has the opcode's name. LANES(name) marks the
// handlers that read or write the memory word their operand names: the loop runs
// each of them in kLanes copies, one for each value of the operand modulo
// kLanes (see withLane).
#define DECMACH_HANDLER_LIST(X, LANES)                                           \
  X(Undecoded) /* the word was written since it was last decoded */         \
  X(Halt)                                                                   \
  LANES(Load)                                                               \
  X(LoadIndirect)                                                           \
  X(LoadImmediate)                                                          \
  LANES(Store)                                                              \
  X(StoreIndirect)                                                          \
  LANES(Add)                                                                \
  LANES(Subtract)                                                           \
  LANES(Multiply)                                                           \
  LANES(Divide)                                                             \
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

// The copies of a handler with lanes, as X(copy name, rest...): lane 0 is
// the handler itself.
inline constexpr unsigned kLanes = 8;
#define DECMACH_LANE_NAMES(X, name, ...)                                      \
  X(name, __VA_ARGS__) X(name##Lane1, __VA_ARGS__) X(name##Lane2, __VA_ARGS__) \
  X(name##Lane3, __VA_ARGS__) X(name##Lane4, __VA_ARGS__)                   \
  X(name##Lane5, __VA_ARGS__) X(name##Lane6, __VA_ARGS__)                   \
  X(name##Lane7, __VA_ARGS__)

enum class Handler : std::uint8_t {
#define DECMACH_HANDLER_ENUMERATOR(name, ...) name,
#define DECMACH_LANE_ENUMERATORS(name) DECMACH_LANE_NAMES(DECMACH_HANDLER_ENUMERATOR, name)
  DECMACH_HANDLER_LIST(DECMACH_HANDLER_ENUMERATOR, DECMACH_LANE_ENUMERATORS)
#undef DECMACH_LANE_ENUMERATORS
#undef DECMACH_HANDLER_ENUMERATOR
};

// The lane names and kLanes agree: a changed lane count that left the names
// as they were would turn the last copies of Load into the handlers after it.
#define DECMACH_COUNT_LANE(name, ...) +1
inline constexpr unsigned kLaneNames = 0 DECMACH_LANE_NAMES(DECMACH_COUNT_LANE, Load);
#undef DECMACH_COUNT_LANE
static_assert(kLaneNames == kLanes, "DECMACH_LANE_NAMES must name kLanes copies");
static_assert(static_cast<unsigned>(Handler::LoadIndirect) - static_cast<unsigned>(Handler::Load) == kLanes);

struct DecodedWord {
  Handler handler = Handler::Undecoded;
  // Set while a run that stops before some addresses runs (see run_loop.h);
  // kept when the word is written and decoded again.
  std::uint8_t stopMark = 0;
  std::uint16_t operand = 0;  // 0..999
};

// The decoded form of a word, with every handler that has lanes as lane 0.
DecodedWord decodeWord(Word w);

// The same entry with a handler that has lanes moved to the lane of its operand.
//
// Why: the processor learns per instruction of the host both whether a load
// must wait for an earlier store and where an indirect jump goes. With one
// Load and one Store handler for all of a program's loads and stores, one
// store followed by a load of the same word makes every Load wait for the
// Store before it, and one jump instruction serves all successors of every
// Store. With the operand's lane choosing the copy, the loads of a copy meet
// mostly the stores of the same words, and each copy has fewer successors to
// predict (on the Multiply/Divide benchmark the copies made the loop 1.4
// times faster; the other benchmarks ran as fast or faster).
DecodedWord withLane(DecodedWord d);

}  // namespace decmach
