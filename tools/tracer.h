// Tracing a run: a session's run with an observer that writes a line per
// executed instruction, counts the instructions and stops the run at a
// breakpoint; the step limit is the run's budget.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/faults.h"
#include "machine/machine_state.h"
#include "machine/opcode_table.h"
#include "session/session.h"
#include "streams/output_buffer.h"

namespace decmach::tools {

struct TraceLimits {
  std::optional<std::uint64_t> steps;  // stop once this many instructions have run
  std::bitset<kMemorySize> breakpoints;  // stop before the instruction at any of these
};

struct TraceSummary {
  // Halted or Faulted; BudgetUsed at the step limit, StoppedByObserver at a
  // breakpoint.
  Stop stop = Stop::Halted;
  std::optional<Fault> fault;
  std::uint64_t steps = 0;  // instructions executed, a faulting one included
  std::array<std::uint64_t, kOpcodes.size()> perOpcode{};
  std::uint64_t invalid = 0;  // words outside the instruction set
  std::uint64_t outside = 0;  // fetches from outside memory
};

// Runs the session's program. When `trace` is given, each executed
// instruction writes "step pc word instruction acc=A sp=S" there, and the
// lines so far are flushed before an instruction that reads input.
TraceSummary traceProgram(Session& session, const TraceLimits& limits, OutputBuffer* trace);

// Whether the run was stopped (at the step limit or a breakpoint) rather
// than ended.
inline bool stopped(const TraceSummary& summary) {
  return summary.stop == Stop::BudgetUsed || summary.stop == Stop::StoppedByObserver;
}

// The line that says why a stopped run ended; empty for a run that was not stopped.
std::string stopMessage(const MachineState& state, const TraceSummary& summary);

// The state at the end of the run: registers, the stack, every non-zero word
// with its instruction, and the instruction counts.
std::string stateDump(const MachineState& state, const TraceSummary& summary);

}  // namespace decmach::tools
