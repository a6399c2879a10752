// A program reduced to what stays the same when it is copied and disguised:
// one token per placed word, in address order. Labels, comments and layout
// are gone (the program is assembled); an operand that names memory becomes
// only whether it names data or code, a jump its distance, so that renaming,
// moving the whole program and reordering its data change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/notes.h"
#include "assembler/program_text.h"

namespace decmach::tools::similar {

struct Token {
  std::uint64_t hash = 0;  // equal tokens have equal hashes
  Word address = 0;        // the word it stands for
  bool data = false;       // placed by "word" or "string" (or no instruction)
};

struct Fingerprint {
  std::string name;    // the submission as given
  std::string file;    // the file that was read (a folder's program.s or program.txt)
  std::vector<Token> tokens;
  std::vector<std::string> sourceLines;  // the source, when it is one (for showing stretches)
  DebugInfo notes;                       // where each word came from, when known
  std::string problem;                   // set when the program could not be read or assembled
};

// Opens the submission (a source, a program text, or a folder holding one)
// and reduces it.
Fingerprint fingerprintOf(const std::string& name, const std::string& path);

// The reduction of an assembled or loaded memory with its notes (a program
// text without notes: every word up to the last one that is not 0).
std::vector<Token> tokensOf(const MemoryImage& memory, const DebugInfo& notes);

}  // namespace decmach::tools::similar
