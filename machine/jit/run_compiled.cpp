#include "machine/jit/run_compiled.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "machine/faults.h"
#include "machine/jit/compiled_context.h"
#include "machine/jit/translator.h"

namespace decmach {

namespace jit {
namespace {

// A run that keeps writing into its own code gains nothing from compiling:
// after this many flushes and writes into compiled words it goes on in the
// interpreter.
constexpr std::size_t kRewriteLimit = 64;

// writeChar and readNumber are inline; generated code calls them through here.
void writeCharHelper(Console& console, Word acc) { writeChar(console, acc); }
Word readNumberHelper(Console& console, Word acc) { return readNumber(console, acc); }

RunResult run(MachineState& state, Console& console, const CodeMemoryOps& ops) {
  // sp outside 0..900 only comes from a caller's own state; generated code
  // indexes the compiled map with it, so leave such a run to the interpreter.
  if (state.sp < 0 || state.sp > kEmptyStack) return runInterpreted(state, console);
  // Default-initialised: the translator sets the tables (zeroing them first
  // would cost a Halt program a tenth of its start-up instructions).
  const std::unique_ptr<CompiledContext> context(new CompiledContext);
  CodeMemory memory(ops, kCodeBytes);
  Translator translator(*context, memory);
  if (!translator.start()) return runInterpreted(state, console);
  CodeListing listing = CodeListing::fromEnvironment();
  translator.listTo(&listing);
  CompiledContext& c = *context;
  c.memory = state.memory.data();
  c.console = &console;
  c.state = &state;
  c.readChar = &readChar;
  c.writeChar = &writeCharHelper;
  c.printNumber = &printNumber;
  c.readNumber = &readNumberHelper;
  c.printString = &printString;
  c.readString = &readString;
  c.acc = state.acc;
  c.sp = state.sp;
  Word pc = state.pc;
  std::size_t rewrites = 0;

  const auto toState = [&](Word at) {
    state.pc = at;
    state.acc = c.acc;
    state.sp = c.sp;
  };
  const auto giveUp = [&](Word at) {
    toState(at);
    return runInterpreted(state, console);
  };
  for (;;) {
    Exit exit = Exit::Interpret;
    if (inMemory(pc)) {
      const void* code = translator.codeFor(pc);
      if (code == nullptr) return giveUp(pc);
      exit = translator.enter(code);
      pc = c.pc;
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
        if (translator.compiledWordsChanged()) {
          translator.flush();
          ++rewrites;
        }
        const Word popped = state.memory[static_cast<std::size_t>(c.sp)];
        ++c.sp;
        pc = wrapAdd(popped, 1);
        if (translator.flushes() + rewrites > kRewriteLimit) return giveUp(pc);
        continue;  // past memory, the loop's first step hands pc to the interpreter
      }
    }
    // One instruction in the interpreter: a fault, a far return, or a write
    // into compiled words.
    toState(pc);
    const RunResult one = runProgram(state, console, 1);
    if (one.end != RunEnd::Stopped) return one;
    pc = state.pc;
    c.acc = state.acc;
    c.sp = state.sp;
    if (translator.compiledWordsChanged()) translator.flush();
    if (translator.flushes() + ++rewrites > kRewriteLimit) return giveUp(pc);
  }
}

}  // namespace
}  // namespace jit

bool compilationEnabled() {
  const char* setting = std::getenv("DECMACH_JIT");
  return setting == nullptr || std::strcmp(setting, "0") != 0;
}

RunResult runCompiled(MachineState& state, Console& console) {
  return runCompiled(state, console, jit::systemCodeMemory());
}

RunResult runCompiled(MachineState& state, Console& console, const jit::CodeMemoryOps& memory) {
  if (compilationEnabled()) return jit::run(state, console, memory);
  return runInterpreted(state, console);
}

}  // namespace decmach
