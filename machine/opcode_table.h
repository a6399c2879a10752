// The instruction set, written down once. The Opcode and Service enumerations,
// the interpreter's decoder, the assembler and the lister all come from here.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "machine/word.h"

namespace decmach {

// What the three operand digits of an instruction mean.
enum class OperandKind {
  None,       // ignored (the assembler lets it be omitted)
  Address,    // a memory address that is read or written
  Immediate,  // a constant 0..999
  Target,     // where execution continues (jumps, Call)
};

// X(number, name, operand kind, effect)
#define DECMACH_OPCODE_TABLE(X)                                                               \
  X(0, Halt, None, "stop the run")                                                            \
  X(1, Load, Address, "acc <- memory[a]")                                                     \
  X(2, LoadIndirect, Address, "acc <- memory[memory[a]]")                                     \
  X(3, LoadImmediate, Immediate, "acc <- n")                                                  \
  X(4, Store, Address, "memory[a] <- acc")                                                    \
  X(5, StoreIndirect, Address, "memory[memory[a]] <- acc")                                    \
  X(6, Add, Address, "acc <- acc + memory[a], wrapping")                                      \
  X(7, Subtract, Address, "acc <- acc - memory[a], wrapping")                                 \
  X(8, Multiply, Address, "acc <- acc * memory[a], wrapping")                                 \
  X(9, Divide, Address, "acc <- acc / memory[a], truncated toward zero")                      \
  X(10, ReadChar, None, "acc <- next input character that is not white space")               \
  X(11, WriteChar, None, "write the low 8 bits of acc as one byte")                           \
  X(12, Jump, Target, "continue at a")                                                        \
  X(13, JumpIfPositive, Target, "continue at a if acc > 0")                                   \
  X(14, JumpIfNegative, Target, "continue at a if acc < 0")                                   \
  X(15, JumpIfZero, Target, "continue at a if acc = 0")                                       \
  X(16, Call, Target, "push this word's address and continue at a, or run service a")         \
  X(17, Return, None, "pop an address p and continue at p + 1")                               \
  X(18, Push, None, "push acc")                                                               \
  X(19, Pop, None, "pop into acc")                                                            \
  X(20, NoOp, None, "nothing")

// X(number, name, effect)
#define DECMACH_SERVICE_TABLE(X)                                            \
  X(900, PrintNumber, "write acc in decimal")                               \
  X(925, PrintString, "write the string that starts at address acc")        \
  X(950, ReadNumber, "read a decimal number into acc")                      \
  X(975, ReadString, "read two lines, store the second from address acc")

enum class Opcode : Word {
#define DECMACH_OPCODE_ENUMERATOR(number, name, kind, effect) name = number,
  DECMACH_OPCODE_TABLE(DECMACH_OPCODE_ENUMERATOR)
#undef DECMACH_OPCODE_ENUMERATOR
};

enum class Service : Word {
#define DECMACH_SERVICE_ENUMERATOR(number, name, effect) name = number,
  DECMACH_SERVICE_TABLE(DECMACH_SERVICE_ENUMERATOR)
#undef DECMACH_SERVICE_ENUMERATOR
};

struct OpcodeInfo {
  Opcode opcode;
  std::string_view name;
  OperandKind operand;
  std::string_view effect;
};

struct ServiceInfo {
  Service service;
  std::string_view name;
  std::string_view effect;
};

inline constexpr std::array kOpcodes = {
#define DECMACH_OPCODE_INFO(number, name, kind, effect) \
  OpcodeInfo{Opcode::name, #name, OperandKind::kind, effect},
    DECMACH_OPCODE_TABLE(DECMACH_OPCODE_INFO)
#undef DECMACH_OPCODE_INFO
};

inline constexpr std::array kServices = {
#define DECMACH_SERVICE_INFO(number, name, effect) ServiceInfo{Service::name, #name, effect},
    DECMACH_SERVICE_TABLE(DECMACH_SERVICE_INFO)
#undef DECMACH_SERVICE_INFO
};

inline constexpr Word kOpcodeCount = static_cast<Word>(kOpcodes.size());

// The table entry of an opcode number, if it is one of the instruction set.
constexpr const OpcodeInfo* findOpcode(Word number) {
  if (number < 0 || number >= kOpcodeCount) return nullptr;
  return &kOpcodes[static_cast<std::size_t>(number)];
}

// The service that a Call operand names; no other number is a service.
constexpr std::optional<Service> serviceOf(Word operand) {
  for (const ServiceInfo& s : kServices)
    if (static_cast<Word>(s.service) == operand) return s.service;
  return std::nullopt;
}

constexpr const ServiceInfo& infoOf(Service service) {
  for (const ServiceInfo& s : kServices)
    if (s.service == service) return s;
  return kServices[0];  // unreachable for a valid Service
}

// The table must list the opcodes in order, without gaps.
constexpr bool opcodeTableIsDense() {
  for (std::size_t i = 0; i < kOpcodes.size(); ++i)
    if (static_cast<std::size_t>(kOpcodes[i].opcode) != i) return false;
  return true;
}
static_assert(opcodeTableIsDense());

}  // namespace decmach
