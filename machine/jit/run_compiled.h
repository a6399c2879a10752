// Running a program as host code on x86-64 Linux: the plain run, and runs
// with a step budget, whose code counts the steps it runs (see translator.h).
// Everywhere else (the build then takes interpreted_only.cpp in place of the
// engine), and whenever code memory cannot be had, the same calls run the
// interpreter; the results are the same.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "machine/console_services.h"
#include "machine/jit/code_memory.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"

namespace decmach {

namespace jit {
struct Engine;
}  // namespace jit

// The runs of one machine and console, the compiled code kept from one run
// to the next (a run that stops for its budget and is resumed goes on in
// the same code). Whatever changes memory between runs may: the code made
// from words that changed is forgotten at the next run.
//
// A program that keeps writing into its own code gains nothing from
// compiling it. The runs count such writes (and each time the code is
// forgotten for them) over windows of kWindowSteps instructions; a window
// with more than kRewritesPerWindow of them goes on in the interpreter to its
// end, and so does the next window, twice as long each time the measuring
// window after it is no better. A window with few goes on compiled.
class CompiledRuns {
 public:
  static constexpr std::uint64_t kWindowSteps = std::uint64_t{1} << 20;
  static constexpr std::size_t kRewritesPerWindow = 64;

  explicit CompiledRuns(const jit::CodeMemoryOps& memory = jit::systemCodeMemory());
  ~CompiledRuns();
  CompiledRuns(const CompiledRuns&) = delete;
  CompiledRuns& operator=(const CompiledRuns&) = delete;

  // Runs from state.pc until a Halt or a fault, as runProgram does.
  RunResult run(MachineState& state, Console& console);
  // The same, but stops (RunEnd::Stopped) before the instruction that would
  // be number `stepsLeft` + 1, as the interpreter does; `stepsLeft` is
  // counted down by each instruction run, the fault and the fetch outside
  // memory included.
  // It also stops before what `stops` names (RunEnd::Stopped with steps
  // left), as a session's run with a table of breakpoints, or over input
  // that may have to wait, does.
  RunResult run(MachineState& state, Console& console, std::uint64_t& stepsLeft, const StopsBefore& stops = {});
  // As run with a budget, but it may stop sooner (RunEnd::Stopped, steps
  // left) where the budget ends inside a straight line of compiled code: for
  // a caller that runs in stretches of its own and would rather not pay for
  // the interpreter to run those last few steps.
  RunResult runUpTo(MachineState& state, Console& console, std::uint64_t& stepsLeft);

  // The instructions that the interpreter ran for these runs, and how many
  // windows went on in the interpreter for their rewrites (tests and
  // benchmarks: whether a program ran compiled).
  std::uint64_t interpretedSteps() const { return interpretedSteps_; }
  std::size_t interpretedWindows() const { return interpretedWindows_; }

 private:
  RunResult interpret(MachineState& state, Console& console, std::uint64_t& stepsLeft, const StopsBefore& stops);
  RunResult budgeted(MachineState& state, Console& console, std::uint64_t& stepsLeft, const StopsBefore& stops,
                     bool exactEnd);

  // (A build without the engine uses neither.)
  [[maybe_unused]] const jit::CodeMemoryOps& memory_;
  std::unique_ptr<jit::Engine> engine_;   // made at the first run that compiles
  [[maybe_unused]] bool refused_ = false;  // code memory could not be had
  std::uint64_t interpretedSteps_ = 0;
  std::size_t interpretedWindows_ = 0;
  friend struct jit::Engine;
};

// Runs from state.pc until a Halt or a fault, as runProgram does.
RunResult runCompiled(MachineState& state, Console& console);
// The same over other code memory (tests stand in for a system that refuses it).
RunResult runCompiled(MachineState& state, Console& console, const jit::CodeMemoryOps& memory);

// False when this build cannot compile (another processor or system), or the
// environment variable DECMACH_JIT is 0.
bool compilationEnabled();

}  // namespace decmach
