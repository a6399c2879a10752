// Running a machine in memory, for the unit tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "machine/console_services.h"
#include "machine/jit/run_compiled.h"
#include "machine/opcode_table.h"
#include "machine/run_program.h"
#include "session/session.h"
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
  std::int8_t ascii = 0;
};

// No step budget: the loop as the process runs it, with no observer at all.
inline constexpr std::uint64_t kNoBudget = Session::kNoBudget;

// The end of a run as the machine's loop reports it.
inline RunResult runResultOf(const Session& session) {
  switch (session.lastStop()) {
    case Stop::Halted: return {RunEnd::Halted, Fault::BadOpcode};
    case Stop::Faulted: return {RunEnd::Faulted, *session.fault()};
    default: return {RunEnd::Stopped, Fault::BadOpcode};
  }
}

// Everything a session's run left.
inline MachineRun resultOf(Session& session) {
  MachineRun run;
  session.flush();
  run.state = session.machine();
  run.result = runResultOf(session);
  run.out = std::string(session.memoryOutput().text());
  run.inputGood = session.input().good();
  run.inputAtEnd = session.input().atEnd();
  run.inputFailed = session.input().failed();
  run.ascii = session.console().ascii;
  return run;
}

// Loads `words` (address -> word), runs with `input` on standard input, read
// at most `chunk` bytes at a time, and returns everything the run left.
// `budget` bounds runaway programs.
inline MachineRun runMachine(const std::map<Word, Word>& words, const std::string& input = "",
                             std::uint64_t budget = 1'000'000, std::size_t chunk = SIZE_MAX) {
  Session session(SessionInput::bytes(input, chunk), SessionOutput::memory());
  for (const auto& [address, word] : words)
    session.machine().memory[static_cast<std::size_t>(address)] = word;
  if (budget == kNoBudget) session.run();
  else session.run(budget);
  return resultOf(session);
}

// Loads `words`, runs `engine` over them with `input` on standard input (an
// engine is a function of the machine state and the console), and returns
// everything the run left.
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
  run.ascii = console.ascii;
  return run;
}

// The two engines of the plain run, each on its own.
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
