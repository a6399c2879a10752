// Writing a memory image as the program text that decmach loads.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "machine/word.h"

namespace decmach::tools {

using MemoryImage = std::array<Word, kMemorySize>;

struct Symbol {
  std::string name;
  Word address = 0;
  std::size_t line = 0;  // where it was defined
};

// One record "AAA: V" per non-zero word in address order, then the end line
// "*". The symbols follow the end line as notes, which the loader never reads:
// a line "symbols:" and then "AAA name" per symbol in address order.
std::string formatProgramText(const MemoryImage& memory, const std::vector<Symbol>& symbols = {});

// The address as three digits when it is 0..999, in plain decimal otherwise.
std::string threeDigits(Word address);

}  // namespace decmach::tools
