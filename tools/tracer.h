// Tracing a run: the same loop as decmach's, with an observer that writes a
// line per executed instruction, counts the instructions and stops the run at
// a step limit or a breakpoint.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/console_services.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"
#include "streams/output_buffer.h"

namespace decmach::tools {

struct TraceLimits {
  std::optional<std::uint64_t> steps;  // stop once this many instructions have run
  std::bitset<kMemorySize> breakpoints;  // stop before the instruction at any of these
};

enum class StopReason { None, StepLimit, Breakpoint };

struct TraceSummary {
  RunResult run;
  StopReason stop = StopReason::None;
  std::uint64_t steps = 0;  // instructions executed, a faulting one included
  std::array<std::uint64_t, kOpcodes.size()> perOpcode{};
  std::uint64_t invalid = 0;  // words outside the instruction set
  std::uint64_t outside = 0;  // fetches from outside memory
};

// Runs from state.pc as runProgram does. When `trace` is given, each executed
// instruction writes "step pc word instruction acc=A sp=S" there, and the
// lines so far are flushed before an instruction that reads input.
TraceSummary traceProgram(MachineState& state, Console& console, const TraceLimits& limits,
                          OutputBuffer* trace);

// The line that says why a stopped run ended; empty for a run that was not stopped.
std::string stopMessage(const MachineState& state, const TraceSummary& summary);

// The state at the end of the run: registers, the stack, every non-zero word
// with its instruction, and the instruction counts.
std::string stateDump(const MachineState& state, const TraceSummary& summary);

}  // namespace decmach::tools
