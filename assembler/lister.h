// The listing of a memory image: one line per non-zero word with its address,
// its value and its instruction, and one line per run of zero words. The
// listing is itself assembler source that yields the same image.
#pragma once

#include <string>
#include <string_view>

#include "assembler/program_text.h"

namespace decmach::tools {

// `title` names the program in the listing's first line, a comment.
std::string listProgram(const MemoryImage& memory, std::string_view title);

}  // namespace decmach::tools
