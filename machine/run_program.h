// Running a loaded program: the fetch-decode-execute loop.
#pragma once

#include <bitset>
#include <cstdint>

#include "machine/console_services.h"
#include "machine/faults.h"
#include "machine/machine_state.h"

namespace decmach {

enum class RunEnd {
  Halted,   // a Halt was executed
  Faulted,  // a fault was reported on the console
  Stopped,  // the observer (a step budget, a breakpoint) ended the run
};

struct RunResult {
  RunEnd end = RunEnd::Halted;
  Fault fault = Fault::BadOpcode;  // meaningful when end is Faulted
};

// Runs from state.pc (0 after loading) until a Halt or a fault. A program
// that does neither runs for ever. Compiled to host code where that can be
// done (machine/jit/run_compiled.h), interpreted otherwise.
RunResult runProgram(MachineState& state, Console& console);

// The same, always in the interpreter.
RunResult runInterpreted(MachineState& state, Console& console);
// In the interpreter, stopping before the instruction that would be number
// `stepsLeft` + 1; each instruction run counts `stepsLeft` down.
RunResult runInterpreted(MachineState& state, Console& console, std::uint64_t& stepsLeft);
// What a budget run stops before (RunEnd::Stopped, with steps left), besides
// its budget, which is looked at first.
struct StopsBefore {
  const std::bitset<kDecodedSize>* addresses = nullptr;  // the instructions at these addresses
  bool reads = false;  // console reads: ReadChar and the ReadNumber and ReadString calls
};
// Whether the word is a console read that StopsBefore::reads stops before.
bool isConsoleRead(Word word);

// The same, also stopping before what `stops` names.
RunResult runInterpreted(MachineState& state, Console& console, std::uint64_t& stepsLeft, const StopsBefore& stops);

// The same, but stops before the instruction that would be number
// `stepBudget` + 1; for fuzzing, tests and tools.
RunResult runProgram(MachineState& state, Console& console, std::uint64_t stepBudget);

}  // namespace decmach
