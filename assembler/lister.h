// The listing of a memory image: one line per non-zero word with its address,
// its value and its instruction, and one line per run of zero words. The
// listing is itself assembler source that yields the same image.
//
// With the notes of the program text it reads as the source did: "label:"
// lines, operands that are addresses as labels (Load count, Jump loop, and
// LoadImmediate text for an address of data), strings as string "...", and
// every word that a statement placed as that statement, a zero one too
// (Halt, word 0). Notes that do not fit the memory are not used there.
#pragma once

#include <string>
#include <string_view>

#include "assembler/program_text.h"

namespace decmach::tools {

// `title` names the program in the listing's first line, a comment.
std::string listProgram(const MemoryImage& memory, std::string_view title);
std::string listProgram(const MemoryImage& memory, std::string_view title, const DebugInfo& notes);

}  // namespace decmach::tools
