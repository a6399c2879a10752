#include "assembler/program_text.h"

#include <algorithm>

namespace decmach::tools {

std::string threeDigits(Word address) {
  if (address < 0 || address > 999) return std::to_string(address);
  std::string text = std::to_string(address);
  return std::string(3 - text.size(), '0') + text;
}

std::string formatProgramText(const MemoryImage& memory, const std::vector<Symbol>& symbols) {
  std::string text;
  for (Word a = 0; a < kMemorySize; ++a) {
    const Word w = memory[static_cast<std::size_t>(a)];
    if (w == 0) continue;
    text += threeDigits(a);
    text += ": ";
    text += std::to_string(w);
    text += '\n';
  }
  text += "*\n";
  if (symbols.empty()) return text;

  std::vector<const Symbol*> byAddress;
  for (const Symbol& s : symbols) byAddress.push_back(&s);
  std::stable_sort(byAddress.begin(), byAddress.end(),
                   [](const Symbol* a, const Symbol* b) { return a->address < b->address; });
  text += "symbols:\n";
  for (const Symbol* s : byAddress) {
    text += threeDigits(s->address);
    text += ' ';
    text += s->name;
    text += '\n';
  }
  return text;
}

}  // namespace decmach::tools
