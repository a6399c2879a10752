/*
 * Turns a memory image into loadable program text; the form that takes a symbol table wraps it in
 * a DebugInfo and hands it to the full one.
 */
#include "assembler/program_text.h"

namespace decmach::tools {

std::string threeDigits(Word address) {
  // Must come first: longer text would make the padding count below wrap around. 5 becomes 005.
  if (address < 0 || address > 999) return std::to_string(address);
  std::string text = std::to_string(address);
  return std::string(3 - text.size(), '0') + text;
}

std::string formatProgramText(const MemoryImage& memory, const DebugInfo& notes) {
  std::string text;
  for (Word a = 0; a < kMemorySize; ++a) {
    const Word w = memory[static_cast<std::size_t>(a)];
    if (w == 0) continue;
    text += threeDigits(a);
    text += ": ";
    text += std::to_string(w);
    text += '\n';
  }
  if (text.empty()) text = "000: 0\n";
  text += "*\n";
  text += formatNotes(notes);
  return text;
}

std::string formatProgramText(const MemoryImage& memory, const std::vector<Symbol>& symbols) {
  DebugInfo notes;
  notes.symbols = symbols;
  return formatProgramText(memory, notes);
}

}  // namespace decmach::tools
