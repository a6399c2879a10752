// What the page shows of a program: an assembly of its source (diagnostics,
// labels, the source line of each word, the program text to save) or a
// program text opened from a file (the loader's message, or the listing).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.h"
#include "assembler/program_text.h"
#include "machine/machine_state.h"
#include "program/run_ending.h"

namespace decmach::web {

struct AssembledSource {
  tools::Assembly assembly;
  std::vector<std::size_t> lineOfWord;  // per address; 0 where no line placed it
  std::string programText;              // with the notes, as `asm` writes it (empty on errors)
};

// `sourceName` names the source in the program text's notes.
AssembledSource assembleSource(std::string_view source, std::string_view sourceName);

struct OpenedProgramText {
  bool ok = false;
  std::string message;  // the loader's (or the assembler's), when it refused the text
  tools::MemoryImage memory{};
  tools::DebugInfo notes;  // the text's notes, when it has them
  std::string listing;  // assembler source that gives the same memory
};

// Opens a file's bytes as every front end opens a program: a program text
// loads as decmach loads it; a file that does not load and reads like
// assembler source is assembled.
OpenedProgramText openProgramText(std::string_view text);

// A word of the stack, from sp up to the last word: a return address where
// the word it names is a Call of a subroutine (Call pushes its own address).
struct StackEntry {
  Word address = 0;
  Word value = 0;
  bool returnAddress = false;
};
std::vector<StackEntry> stackOf(const MachineState& state);

// A word as the grid shows it beside its value, by the kind of statement that
// placed it (a number nothing more, a character itself, Halt, an
// instruction); a word no
// statement placed as the machine reads it, with its character (and a 0
// there, empty memory, as nothing).
std::string describeForGrid(const tools::DebugInfo& notes, Word address, Word word);

// The page's status for a run that ended: "Divide By Zero at address 2
// (line 3)", "Halt at address 5 (line 6)"; the line when the notes know it.
std::string endingStatus(const tools::DebugInfo& notes, const program::RunEnding& ending);
// Its place alone: "address 2 (line 3)".
std::string endingPlace(const tools::DebugInfo& notes, const program::RunEnding& ending);

}  // namespace decmach::web
