#include "machine/jit/run_compiled.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "machine/faults.h"
#include "machine/jit/compiled_context.h"
#include "machine/jit/translator.h"

namespace decmach {

namespace jit {
namespace {

// The longest stretch in the interpreter: the first window's length doubled
// this many times.
constexpr unsigned kMostDoublings = 6;
constexpr std::uint64_t kAll = UINT64_MAX;
constexpr RunResult kStopped{RunEnd::Stopped, Fault::BadOpcode};

// writeChar and readNumber are inline; generated code calls them through here.
void writeCharHelper(Console& console, Word acc) { writeChar(console, acc); }
Word readNumberHelper(Console& console, Word acc) { return readNumber(console, acc); }

}  // namespace

// The code and the context of one CompiledRuns, and how its runs have been
// writing into their code lately.
struct Engine {
  Engine(CompiledRuns& owner, const CodeMemoryOps& ops)
      : runs(owner), context(new CompiledContext), memory(ops, kCodeBytes), translator(*context, memory) {}

  bool start();
  RunResult run(MachineState& state, Console& console, bool budgeted, std::uint64_t& stepsLeft,
                const StopsBefore& stops);
  // A trip to the interpreter for one instruction, or code forgotten.
  void rewrote();
  void startWindow();
  void endWindow(bool budgeted);

  CompiledRuns& runs;
  // Default-initialised: the translator sets the tables (zeroing them first
  // would cost a Halt program a tenth of its start-up instructions).
  const std::unique_ptr<CompiledContext> context;
  CodeMemory memory;
  Translator translator;
  std::optional<CodeListing> listing;
  bool measuring = false;     // counting the steps of a window (always in runs with a budget)
  bool interpreting = false;  // the window goes on in the interpreter
  std::uint64_t windowLeft = 0;
  std::size_t rewrites = 0;   // in this window, or since the last one when not measuring
  unsigned badWindows = 0;    // windows in a row with too many rewrites
  bool exactEnd = true;       // the budget's last steps are run, not left where a line does not fit
};

bool Engine::start() {
  if (!translator.start()) return false;
  listing.emplace(CodeListing::fromEnvironment());
  translator.listTo(&*listing);
  CompiledContext& c = *context;
  c.readChar = &readChar;
  c.writeChar = &writeCharHelper;
  c.printNumber = &printNumber;
  c.readNumber = &readNumberHelper;
  c.printString = &printString;
  c.readString = &readString;
  return true;
}

void Engine::startWindow() {
  measuring = true;
  interpreting = false;
  windowLeft = CompiledRuns::kWindowSteps;
  rewrites = 0;
}

void Engine::endWindow(bool budgeted) {
  if (!interpreting) badWindows = 0;
  // After the interpreter's stretch, a window measures compiled code again;
  // after a window with few rewrites a run without a budget stops counting.
  if (budgeted || interpreting) return startWindow();
  measuring = false;
  rewrites = 0;
}

void Engine::rewrote() {
  if (++rewrites <= CompiledRuns::kRewritesPerWindow) return;
  if (!measuring) return startWindow();
  interpreting = true;
  windowLeft = CompiledRuns::kWindowSteps << std::min(badWindows, kMostDoublings);
  ++badWindows;
  ++runs.interpretedWindows_;
}

RunResult Engine::run(MachineState& state, Console& console, bool budgeted, std::uint64_t& stepsLeft,
                      const StopsBefore& stops) {
  CompiledContext& c = *context;
  c.memory = state.memory.data();
  c.console = &console;
  c.state = &state;
  // Memory may have changed since the last run (a debugger's edits, a state
  // restored).
  if (translator.compiledWordsChanged()) translator.flush();
  translator.stopBefore(stops);
  if (budgeted && !measuring) startWindow();
  c.acc = state.acc;
  c.sp = state.sp;
  Word pc = state.pc;

  const auto toState = [&](Word at) {
    state.pc = at;
    state.acc = c.acc;
    state.sp = c.sp;
  };
  const auto fromState = [&] {
    pc = state.pc;
    c.acc = state.acc;
    c.sp = state.sp;
  };
  const auto counted = [&](std::uint64_t ran) {
    if (budgeted) stepsLeft -= ran;
    if (measuring) windowLeft -= ran;
  };
  // What the next stretch may run: the budget, and the window being measured.
  const auto allowed = [&] {
    const std::uint64_t most = budgeted ? stepsLeft : kAll;
    return measuring ? std::min(most, windowLeft) : most;
  };
  // At most `most` instructions from the state in the interpreter; a stop
  // before one of `stops` (with steps left) ends the run too.
  bool stopped = false;
  const auto interpretFor = [&](std::uint64_t most) {
    std::uint64_t left = most;
    const RunResult result = runs.interpret(state, console, left, stops);
    counted(most - left);
    stopped = result.end == RunEnd::Stopped && left != 0;
    return result;
  };
  const auto forgetChangedCode = [&] {
    if (!translator.compiledWordsChanged()) return;
    translator.flush();
    rewrote();
  };

  for (;;) {
    if (budgeted && stepsLeft == 0) {
      toState(pc);
      return kStopped;
    }
    if (measuring && windowLeft == 0) endWindow(budgeted);
    if (interpreting) {
      toState(pc);
      const RunResult result = interpretFor(allowed());
      if (result.end != RunEnd::Stopped || stopped) return result;
      fromState();
      continue;  // the budget or the window ran out
    }
    const bool counting = budgeted || measuring;
    translator.countSteps(counting);
    const std::uint64_t given = counting ? allowed() : 0;
    c.budget = given;
    Exit exit = Exit::Interpret;
    if (inMemory(pc)) {
      const void* code = translator.codeFor(pc);
      if (code == nullptr) {
        // The memory refuses to change protection: the interpreter from here.
        runs.refused_ = true;
        toState(pc);
        return budgeted ? runs.interpret(state, console, stepsLeft, stops) : runInterpreted(state, console);
      }
      exit = translator.enter(code);
      pc = c.pc;
      if (counting) counted(given - c.budget);
    }
    switch (exit) {
      case Exit::Miss:
        if (inMemory(pc)) continue;
        break;  // past memory: the interpreter reports the fetch
      case Exit::Interpret:
        break;
      case Exit::Halt:
        toState(wrapAdd(pc, 1));
        return {RunEnd::Halted, Fault::BadOpcode};
      case Exit::StringFault:
        reportFault(console.output, Fault::BadAddress, pc);
        toState(wrapAdd(pc, 1));
        return {RunEnd::Faulted, Fault::BadAddress};
      case Exit::ServiceReturn: {
        // The rest of the string service's Call, as the interpreter does it:
        // the return address is read back (ReadString may have written over
        // it), -1 goes on at 0, any other far address faults at its fetch.
        forgetChangedCode();
        const Word popped = state.memory[static_cast<std::size_t>(c.sp)];
        ++c.sp;
        pc = wrapAdd(popped, 1);
        continue;  // past memory, the loop's first step hands pc to the interpreter
      }
      case Exit::Breakpoint:
        toState(pc);
        return kStopped;
      case Exit::Budget: {
        // Fewer steps allowed than the straight line at pc holds. When the
        // window is what ran out, a new one begins; when the budget did, the
        // interpreter runs the steps left.
        if (!budgeted || stepsLeft > c.budget) {
          windowLeft = 0;
          continue;
        }
        toState(pc);
        if (!exactEnd) return kStopped;
        const RunResult result = interpretFor(c.budget);
        if (result.end != RunEnd::Stopped || stopped) return result;
        fromState();
        forgetChangedCode();
        continue;
      }
    }
    // One instruction in the interpreter: a fault, a far return, or a write
    // into compiled words.
    toState(pc);
    const std::uint64_t most = std::min<std::uint64_t>(allowed(), 1);
    const RunResult one = interpretFor(most);
    if (one.end != RunEnd::Stopped || stopped) return one;
    fromState();
    if (most == 0) continue;  // the budget or the window ran out first
    if (translator.compiledWordsChanged()) translator.flush();
    rewrote();
  }
}

}  // namespace jit

CompiledRuns::CompiledRuns(const jit::CodeMemoryOps& memory)
    : memory_(memory), refused_(!compilationEnabled()) {}

CompiledRuns::~CompiledRuns() = default;

RunResult CompiledRuns::run(MachineState& state, Console& console) {
  std::uint64_t unused = 0;
  // sp outside 0..900 only comes from a caller's own state; generated code
  // indexes the compiled map with it, so leave such a run to the interpreter.
  if (refused_ || state.sp < 0 || state.sp > kEmptyStack) return runInterpreted(state, console);
  if (!engine_) {
    engine_ = std::make_unique<jit::Engine>(*this, memory_);
    if (!engine_->start()) {
      engine_.reset();
      refused_ = true;
      return runInterpreted(state, console);
    }
  }
  return engine_->run(state, console, false, unused, {});
}

RunResult CompiledRuns::run(MachineState& state, Console& console, std::uint64_t& stepsLeft,
                            const StopsBefore& stops) {
  return budgeted(state, console, stepsLeft, stops, true);
}

RunResult CompiledRuns::runUpTo(MachineState& state, Console& console, std::uint64_t& stepsLeft) {
  return budgeted(state, console, stepsLeft, {}, false);
}

RunResult CompiledRuns::budgeted(MachineState& state, Console& console, std::uint64_t& stepsLeft,
                                 const StopsBefore& stops, bool exactEnd) {
  if (refused_ || state.sp < 0 || state.sp > kEmptyStack) return interpret(state, console, stepsLeft, stops);
  if (!engine_) {
    engine_ = std::make_unique<jit::Engine>(*this, memory_);
    if (!engine_->start()) {
      engine_.reset();
      refused_ = true;
      return interpret(state, console, stepsLeft, stops);
    }
  }
  engine_->exactEnd = exactEnd;
  return engine_->run(state, console, true, stepsLeft, stops);
}

bool compilationEnabled() {
  const char* setting = std::getenv("DECMACH_JIT");
  return setting == nullptr || std::strcmp(setting, "0") != 0;
}

RunResult runCompiled(MachineState& state, Console& console) {
  return runCompiled(state, console, jit::systemCodeMemory());
}

RunResult runCompiled(MachineState& state, Console& console, const jit::CodeMemoryOps& memory) {
  CompiledRuns runs(memory);
  return runs.run(state, console);
}

}  // namespace decmach
