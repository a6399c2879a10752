// Tracing a run: a session's run with an observer that writes a line per
// executed instruction, counts the instructions and stops the run at a
// breakpoint or an interrupt; the step limit is the run's budget.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "assembler/notes.h"
#include "machine/faults.h"
#include "machine/machine_state.h"
#include "machine/opcode_table.h"
#include "session/session.h"
#include "streams/output_buffer.h"

namespace decmach::tools {

struct TraceLimits {
  std::optional<std::uint64_t> steps;  // stop once this many instructions have run
  std::bitset<kMemorySize> breakpoints;  // stop before the instruction at any of these
  // Asked before every instruction: true stops the run there (an interrupt).
  bool (*interrupted)() = nullptr;
  // Sees every step that the trace lets run (the run-time checks).
  RunObserver* also = nullptr;
};

enum class StopReason { None, StepLimit, Breakpoint, Interrupted };

struct TraceSummary {
  Stop ended = Stop::Halted;  // how the session's run ended
  std::optional<Fault> fault;
  StopReason stop = StopReason::None;
  std::uint64_t steps = 0;  // instructions executed, a faulting one included
  std::array<std::uint64_t, kOpcodes.size()> perOpcode{};
  std::uint64_t invalid = 0;  // words outside the instruction set
  std::uint64_t outside = 0;  // fetches from outside memory
  Word lastAt = 0;            // the address of the last instruction executed
  // The registers as the last instruction left them, and the address of the
  // next one: what the machine's state holds once the run has stopped, and
  // what it would hold when a signal comes in the middle of an instruction.
  Word acc = 0;
  Word sp = 0;
  Word next = 0;
};

// The machine's registers as the summary has them, for a dump in the middle
// of an instruction (the run keeps its registers to itself while it runs).
void settleRegisters(MachineState& state, const TraceSummary& summary);

// Runs the session's program. When `trace` is given, each executed
// instruction writes "step pc word instruction acc=A sp=S" there, followed by
// what it wrote to memory ("[016] <- 5"), a console read that failed
// ("ReadNumber failed: end of input") and, with notes, where the instruction
// is ("; loop+2 (sum.s:7)"). The lines so far are flushed before an
// instruction that reads input. `summary` is filled in as the run goes, so
// that an interrupted run can still be summed up.
void traceProgram(Session& session, const TraceLimits& limits, const DebugInfo& notes,
                  OutputBuffer* trace, TraceSummary& summary);

// The line that says why a stopped run ended; empty for a run that was not
// stopped. `interruptedBy` names the signal of an interrupted run.
std::string stopMessage(const MachineState& state, const TraceSummary& summary, const DebugInfo& notes,
                        std::string_view interruptedBy = "");

// For a run that faulted where the notes know the source line:
// "sum.s:7: fault: Divide By Zero at 005 loop+2"; else empty.
std::string faultPlace(const TraceSummary& summary, const DebugInfo& notes);

// The state at the end of the run: registers, the stack, every non-zero word
// with its instruction, and the instruction counts.
std::string stateDump(const MachineState& state, const TraceSummary& summary, const DebugInfo& notes);

}  // namespace decmach::tools
