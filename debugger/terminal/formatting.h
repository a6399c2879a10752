// The text of the debugger's answers: the stop line, memory rows, registers,
// the stack and the list of breakpoints and watchpoints.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "debugger/engine.h"
#include "debugger/program_symbols.h"
#include "program/run_ending.h"

namespace decmach::debugger {

// "016 loop+2 (sum.s:12)": the address, its label and its source line when known.
std::string describeAddress(Word address, const ProgramSymbols& symbols);

// How the run ended, when it has; and the word the debugger is at: the one
// that halted or faulted (pc is one past it), else pc.
std::optional<program::RunEnding> endingOf(const Engine& engine);
Word currentAddress(const Engine& engine);

// The stop line: "step 42 at 016 loop+2: Store 100; acc=5 sp=900; breakpoint 2".
// `plain` names an ordinary stop (the steps asked for ran): "step" or "back".
std::string stopLine(const Engine& engine, const Stop& stop, const ProgramSymbols& symbols,
                     std::string_view plain);

// What a watchpoint looks at: "[016] total", "acc", "sp".
std::string watchedName(const Watchpoint& w, const ProgramSymbols& symbols);

// One row of the memory table: address, label, value, instruction.
std::string memoryRow(const MachineState& state, Word address, const ProgramSymbols& symbols);

std::string registersText(Engine& engine, const ProgramSymbols& symbols);
std::string stackText(const MachineState& state, const ProgramSymbols& symbols);
std::string pointsText(const Engine& engine, const ProgramSymbols& symbols);

}  // namespace decmach::debugger
