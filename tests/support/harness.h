// Running a machine in memory, for the unit tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "machine/console_services.h"
#include "machine/jit/run_compiled.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace decmach::testing {

// An instruction word from an opcode and an operand.
constexpr Word instr(Opcode op, Word operand = 0) { return static_cast<Word>(op) * 1000 + operand; }
constexpr Word call(Service s) { return instr(Opcode::Call, static_cast<Word>(s)); }

struct MachineRun {
  MachineState state;
  RunResult result;
  std::string out;
  bool inputGood = true;
  bool inputAtEnd = false;
  bool inputFailed = false;
};

// No step budget: the loop as the process runs it, with no observer at all.
inline constexpr std::uint64_t kNoBudget = UINT64_MAX;

// Loads `words` (address -> word), runs `engine` over them with `input` on
// standard input, and returns everything the run left.
template <class Engine>
MachineRun runWith(const std::map<Word, Word>& words, const std::string& input, Engine engine) {
  MachineRun run;
  for (const auto& [address, word] : words) run.state.memory[static_cast<std::size_t>(address)] = word;
  StringWriter sink;
  OutputBuffer out(sink);
  MemoryReader reader(input);
  CharSource in(reader, LineEnds::Raw, &out);
  Console console(in, out);
  run.result = engine(run.state, console);
  out.flush();
  run.out = sink.text;
  run.inputGood = in.good();
  run.inputAtEnd = in.atEnd();
  run.inputFailed = in.failed();
  return run;
}

// The same with runProgram; `budget` bounds runaway programs.
inline MachineRun runMachine(const std::map<Word, Word>& words, const std::string& input = "",
                             std::uint64_t budget = 1'000'000) {
  return runWith(words, input, [budget](MachineState& state, Console& console) {
    return budget == kNoBudget ? runProgram(state, console) : runProgram(state, console, budget);
  });
}

// The two engines of the plain run.
inline MachineRun runInterpreter(const std::map<Word, Word>& words, const std::string& input = "") {
  return runWith(words, input, [](MachineState& state, Console& console) {
    return runInterpreted(state, console);
  });
}
inline MachineRun runCompiledCode(const std::map<Word, Word>& words, const std::string& input = "") {
  return runWith(words, input, [](MachineState& state, Console& console) {
    return runCompiled(state, console);
  });
}

}  // namespace decmach::testing
