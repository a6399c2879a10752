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

// The same, and a table of addresses to stop before.
struct StepBudgetAndStops {
  static constexpr bool kActive = true;
  std::uint64_t stepsLeft;
  StopsBefore stops;
  const MachineState* state;
  bool beforeStep(Word pc) {
    const auto a = static_cast<std::uint32_t>(pc);
    if (stops.addresses != nullptr && a < kDecodedSize && (*stops.addresses)[a]) return false;
    return !(stops.reads && inMemory(pc) && isConsoleRead(state->memory[a]));
  }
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
  stepsLeft = budget.stepsLeft;
  return result;
}

bool isConsoleRead(Word word) {
  const Handler h = decodeWord(word).handler;
  return h == Handler::ReadChar || h == Handler::CallReadNumber || h == Handler::CallReadString;
}

RunResult runInterpreted(MachineState& state, Console& console, std::uint64_t& stepsLeft, const StopsBefore& stops) {
  StepBudgetAndStops budget{stepsLeft, stops, &state};
  const RunResult result = runObserved(state, console, budget);
  stepsLeft = budget.stepsLeft;
  return result;
}

RunResult runProgram(MachineState& state, Console& console, std::uint64_t stepBudget) {
  return runInterpreted(state, console, stepBudget);
}

}  // namespace decmach
