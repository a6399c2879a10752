// What kind of word a word of the student's program is, and how every front
// end shows it.
#pragma once

#include <string>

#include "assembler/notes.h"

namespace decmach::program {

enum class WordKind {
  Unknown,      // no notes say what placed it: shown as the machine reads it
  Instruction,  // placed by an instruction statement
  Halt,         // placed by an instruction statement and a Halt now
  Number,       // placed by "word"
  Character,    // a word of a "string" (its 0 word too)
};

// The kind of the statement that placed the word at `address`. A word
// written while the program runs keeps the kind of the statement that placed
// it; a word no statement placed (or any word, without notes) is Unknown.
WordKind kindOf(const tools::DebugInfo& notes, Word address, Word value);

struct WordView {
  WordKind kind = WordKind::Unknown;
  std::string text;
};

// How the word shows: a number as "4", a character as "'i' 105" ("'\n' 10"),
// a Halt statement as "Halt", an instruction as "Load 12"; an Unknown word as
// the machine reads it, with the character it may be ("Load 105", "Halt 4",
// "invalid", "Halt 105  'i'").
WordView viewOf(const tools::DebugInfo& notes, Word address, Word value);

// The same beside a column that shows the value already (memory rows): a
// number adds nothing, a character only itself ("'i'").
std::string besideValue(const tools::DebugInfo& notes, Word address, Word value);

// "Load 14 (sentinel)": an instruction word as the machine reads it, with the
// label that names the word it addresses or jumps to (labelOf).
std::string instructionText(const tools::DebugInfo& notes, Word word);

// "'i'", "'\n'", "'\x07'": a character as a string of the source writes it.
std::string characterText(Word value);

}  // namespace decmach::program
