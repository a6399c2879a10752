/*
 * Puts an address into words: its number, then a label and a source position, each left out when
 * unknown. The label is the nearest one at or below, kept only if the words from it up to the
 * address were placed; position and line come from the notes alone.
 */
#include "program/address_names.h"

#include "assembler/program_text.h"

namespace decmach::program {

std::string labelOf(const tools::DebugInfo& notes, Word address, const tools::MemoryImage* memory) {
  if (!inMemory(address)) return "";
  const tools::Symbol* best = nullptr;
  // With labels at 3 and 5, address 7 gets the one at 5. Of two labels on one address the first
  // listed stays, as the comparison is strict.
  for (const tools::Symbol& s : notes.symbols)
    if (s.address <= address && (best == nullptr || s.address > best->address)) best = &s;
  if (best == nullptr) return "";
  if (best->address == address) return best->name;
  // Past the label: only over words its statements placed, without a gap.
  const auto placed = [&](Word a) {
    if (notes.hasLines()) return notes.placeOf(a).kind != tools::Placement::Nothing;
    return memory != nullptr && (*memory)[static_cast<std::size_t>(a)] != 0;
  };
  // The label's own word counts too: loop+2 with loop at 5 needs 5, 6 and 7 placed.
  for (Word a = best->address; a <= address; ++a)
    if (!placed(a)) return "";
  return best->name + '+' + std::to_string(address - best->address);
}

std::string sourcePositionOf(const tools::DebugInfo& notes, Word address) {
  return tools::sourcePositionOf(notes, address);
}

std::optional<std::size_t> sourceLineOf(const tools::DebugInfo& notes, Word address) {
  const tools::SourcePlace& p = notes.placeOf(address);
  if (p.kind == tools::Placement::Nothing || p.line == 0) return std::nullopt;
  return p.line;
}

std::string describeAddress(const tools::DebugInfo& notes, Word address, const tools::MemoryImage* memory) {
  std::string text = tools::threeDigits(address);
  const std::string label = labelOf(notes, address, memory);
  if (!label.empty()) text += ' ' + label;
  const std::string position = program::sourcePositionOf(notes, address);
  if (!position.empty()) text += " (" + position + ')';
  return text;
}

}  // namespace decmach::program
