// What generated code reads and writes besides the machine's memory: one
// block per run, reached through a host register. Generated code addresses
// its fields by offsetof, so it stays a plain struct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/console_services.h"
#include "machine/machine_state.h"
#include "machine/word.h"

namespace decmach::jit {

// Why generated code handed control back to the run loop, with the pc it
// gives; the values are written into the code.
enum class Exit : std::int32_t {
  Miss = 0,      // no code for pc yet: compile it (pc from 900 up: fetch fault)
  Interpret = 1, // the interpreter runs the instruction at pc (a fault, a rare
                 // case, or a write into compiled words)
  Halt = 2,      // a Halt at pc
  StringFault = 3,  // the string service called at pc found a bad address
  ServiceReturn = 4,  // the string service called at pc ran; the return is
                     // to a far address, or ReadString may have written code
  Budget = 5,    // the steps left are fewer than the straight line from pc
                 // holds; none of it has run
  Breakpoint = 6,  // pc is an address the run stops before; it has not run
};

struct CompiledContext;

// What generated code calls (System V calling convention).
using ReadCharFn = Word (*)(Console&);
using WriteCharFn = void (*)(Console&, Word);
using PrintNumberFn = void (*)(Console&, Word);
using ReadNumberFn = Word (*)(Console&, Word);
using PrintStringFn = ServiceResult (*)(const MachineState&, Console&);
using ReadStringFn = ServiceResult (*)(MachineState&, Console&);

inline constexpr std::size_t kEntries = kDecodedSize;  // pc 0..999

struct CompiledContext {
  Word* memory = nullptr;
  Console* console = nullptr;
  MachineState* state = nullptr;
  ReadCharFn readChar = nullptr;
  WriteCharFn writeChar = nullptr;
  PrintNumberFn printNumber = nullptr;
  ReadNumberFn readNumber = nullptr;
  PrintStringFn printString = nullptr;
  ReadStringFn readString = nullptr;
  // The registers while control is outside generated code.
  Word acc = 0;
  Word sp = kEmptyStack;
  Word pc = 0;
  Exit exit = Exit::Miss;
  // The steps that code which counts them may still run (see Translator).
  std::uint64_t budget = 0;
  // Code for every pc: compiled code where a block starts there, otherwise a
  // stub that leaves with Exit::Miss. Return jumps through here.
  const void* entries[kEntries];  // set by the translator
  // 1 where the memory word is part of compiled code: a store there must
  // leave the code before it runs again.
  std::uint8_t compiled[kMemorySize];  // set by the translator
  // The lowest and highest address marked there (-1 for the highest: none).
  Word firstCompiled = kMemorySize;
  Word lastCompiled = -1;
};

}  // namespace decmach::jit
