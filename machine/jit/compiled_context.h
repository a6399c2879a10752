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
  CodeWritten = 4,  // a service wrote into compiled words; go on at pc
};

struct CompiledContext;

// Helpers that generated code calls (System V calling convention).
using ReadCharFn = Word (*)(Console&);
using WriteCharFn = void (*)(Console&, Word);
using PrintNumberFn = void (*)(Console&, Word);
using ReadNumberFn = Word (*)(Console&, Word);
// The two string services with their push and return; returns the address of
// the word that the next pc follows (0..998), or -1 to leave the code with
// `exit` and `pc` set.
using StringServiceFn = std::int32_t (*)(CompiledContext&, Word acc, Word sp, Word callPc,
                                         Word service);

inline constexpr std::size_t kEntries = kDecodedSize;  // pc 0..999

struct CompiledContext {
  Word* memory = nullptr;
  Console* console = nullptr;
  MachineState* state = nullptr;
  ReadCharFn readChar = nullptr;
  WriteCharFn writeChar = nullptr;
  PrintNumberFn printNumber = nullptr;
  ReadNumberFn readNumber = nullptr;
  StringServiceFn stringService = nullptr;
  // The registers while control is outside generated code.
  Word acc = 0;
  Word sp = kEmptyStack;
  Word pc = 0;
  Exit exit = Exit::Miss;
  // Code for every pc: compiled code where a block starts there, otherwise a
  // stub that leaves with Exit::Miss. Return jumps through here.
  const void* entries[kEntries];  // set by the translator
  // 1 where the memory word is part of compiled code: a store there must
  // leave the code before it runs again.
  std::uint8_t compiled[kMemorySize];  // set by the translator
  // The lowest and highest address marked there (first > last: none).
  std::size_t firstCompiled = kMemorySize;
  std::size_t lastCompiled = 0;
};

}  // namespace decmach::jit
