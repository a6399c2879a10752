// Writing a memory image as the program text that decmach loads.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "assembler/notes.h"
#include "machine/word.h"

namespace decmach::tools {

using MemoryImage = std::array<Word, kMemorySize>;

// One record "AAA: V" per non-zero word in address order, then the end line
// "*", then the notes (see notes.h), which the loader never reads. A memory
// of zero words still gets one record, "000: 0": a text must not start with
// the end line, which the loader would take for the first record's address.
std::string formatProgramText(const MemoryImage& memory, const DebugInfo& notes);
// The same with a symbol table alone as notes.
std::string formatProgramText(const MemoryImage& memory, const std::vector<Symbol>& symbols = {});

// The address as three digits when it is 0..999, in plain decimal otherwise.
std::string threeDigits(Word address);

}  // namespace decmach::tools
