// Running a machine in memory, for the unit tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "machine/console_services.h"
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

// Loads `words` (address -> word), runs with `input` on standard input, and
// returns everything the run left. `budget` bounds runaway programs.
inline MachineRun runMachine(const std::map<Word, Word>& words, const std::string& input = "",
                             std::uint64_t budget = 1'000'000) {
  MachineRun run;
  for (const auto& [address, word] : words) run.state.memory[static_cast<std::size_t>(address)] = word;
  StringWriter sink;
  OutputBuffer out(sink);
  MemoryReader reader(input);
  CharSource in(reader, LineEnds::Raw, &out);
  Console console(in, out);
  run.result = budget == kNoBudget ? runProgram(run.state, console) : runProgram(run.state, console, budget);
  out.flush();
  run.out = sink.text;
  run.inputGood = in.good();
  run.inputAtEnd = in.atEnd();
  run.inputFailed = in.failed();
  return run;
}

}  // namespace decmach::testing
