// The slips in a program's control flow that the assembler warns about: code
// that runs on into data or empty memory, a Call or jump to data, statements
// that can never be reached. Execution is followed from address 0 and from
// every code address that the source uses as a value (a jump table, an
// address pushed for Return), assuming each Call returns.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "assembler/notes.h"
#include "assembler/program_text.h"

namespace decmach::tools {

struct FlowFinding {
  Word address = 0;  // the statement that the finding is about
  std::string message;
};

std::vector<FlowFinding> checkFlow(const MemoryImage& memory, const SourcePlaces& places,
                                   const std::vector<Word>& roots);

}  // namespace decmach::tools
