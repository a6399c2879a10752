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
  std::string message;  // the loader's, when it refused the text
  tools::MemoryImage memory{};
  std::string listing;  // assembler source that gives the same memory
};

// Loads the text as decmach loads a program file.
OpenedProgramText openProgramText(std::string_view text);

// A word of the stack, from sp up to the last word: a return address where
// the word it names is a Call of a subroutine (Call pushes its own address).
struct StackEntry {
  Word address = 0;
  Word value = 0;
  bool returnAddress = false;
};
std::vector<StackEntry> stackOf(const MachineState& state);

// A word as the grid shows it: its instruction and, for a printable
// character, the character.
std::string describeForGrid(Word word);

}  // namespace decmach::web
