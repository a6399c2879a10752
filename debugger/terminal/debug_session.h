// The terminal debugger: reads commands, drives the engine, prints one stop
// line per stop. With a person at a terminal it prompts; with commands from a
// pipe it prints only the answers, so that a session is a transcript.
#pragma once

#include <csignal>
#include <string>

#include "analysis/run_checks.h"
#include "debugger/engine.h"
#include "debugger/program_symbols.h"
#include "debugger/terminal/line_input.h"

namespace decmach::debugger {

struct SessionSetup {
  Engine& engine;
  const ProgramSymbols& symbols;
  LineInput& commands;
  int outputFd = 1;
  // The program reads the terminal (no --input file): it is asked for lines
  // through `commands` when the program waits.
  bool programReadsTerminal = true;
  // Set by the front end's SIGINT handler; cleared before each command.
  volatile std::sig_atomic_t* interrupt = nullptr;
  // Where the program text is ("" or ending in '/'): its notes name the
  // source files from there.
  std::string programDirectory;
  // The run-time checks (debug --check): a finding stops the run; 'set
  // checks = 0' turns them off, 'set checks = 1' on again.
  analysis::RunChecker* checker = nullptr;
  // Not 0: the session starts just before the step that wrote this byte of
  // the program's output (counting from 1), run to from the start.
  std::uint64_t gotoOutput = 0;
};

// Runs commands until quit or the end of the commands. Returns the exit
// status: 0, or 1 when a command failed in a session without a person.
int runDebugSession(const SessionSetup& setup);

}  // namespace decmach::debugger
