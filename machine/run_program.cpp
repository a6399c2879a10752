/*
 * Runs a loaded machine program, either through runCompiled or in the interpreter through
 * runObserved with an observer that carries the limits. The budgeted overloads copy the caller's
 * count into an observer, run, then copy the remainder back, so successive calls can draw on one
 * budget.
 */
#include "machine/run_program.h"

#include "machine/jit/run_compiled.h"
#include "machine/run_loop.h"

namespace decmach {

namespace {

// The loop counts the budget down itself (see run_loop.h).
struct StepBudget {
  static constexpr bool kActive = true;
  static constexpr bool kStepsOnly = true;
  std::uint64_t stepsLeft;
  bool beforeStep(Word) { return true; }
  void afterStep(Word, Word, Word) {}
};

// The same, and the loop stops before a table of addresses and the reads.
struct StepBudgetAndStops {
  static constexpr bool kActive = true;
  static constexpr bool kStepsOnly = true;
  std::uint64_t stepsLeft;
  // Borrowed, not copied: the table must outlive the run. Null is the default in StopsBefore.
  const std::bitset<kDecodedSize>* stopBefore;
  bool stopBeforeReads;
  bool beforeStep(Word) { return true; }
  void afterStep(Word, Word, Word) {}
};

}  // namespace

RunResult runProgram(MachineState& state, Console& console) { return runCompiled(state, console); }

RunResult runInterpreted(MachineState& state, Console& console) {
  NoObserver none;
  return runObserved(state, console, none);
}

RunResult runInterpreted(MachineState& state, Console& console, std::uint64_t& stepsLeft) {
  StepBudget budget{stepsLeft};
  const RunResult result = runObserved(state, console, budget);
  // The run works on the observer's copy, so the caller's count changes only here, once the run
  // has returned.
  stepsLeft = budget.stepsLeft;
  return result;
}

bool isConsoleRead(Word word) {
  const Handler h = decodeWord(word).handler;
  return h == Handler::ReadChar || h == Handler::CallReadNumber || h == Handler::CallReadString;
}

RunResult runInterpreted(MachineState& state, Console& console, std::uint64_t& stepsLeft, const StopsBefore& stops) {
  StepBudgetAndStops budget{stepsLeft, stops.addresses, stops.reads};
  const RunResult result = runObserved(state, console, budget);
  stepsLeft = budget.stepsLeft;
  return result;
}

// The budget comes by value, so the remainder written back is dropped and only the result tells
// how the run ended.
RunResult runProgram(MachineState& state, Console& console, std::uint64_t stepBudget) {
  return runInterpreted(state, console, stepBudget);
}

}  // namespace decmach
