/*
 * Foretells what a ReadString about to run will drop from the unread input, and words the note on
 * it. The check reads the machine and the input without changing either, so it has to come before
 * the step.
 */
#include "program/console_hints.h"

#include "machine/opcode_table.h"
#include "streams/characters.h"

namespace decmach::program {

std::optional<std::string> readStringDiscards(const MachineState& state, std::string_view unread) {
  if (!inMemory(state.pc)) return std::nullopt;
  const Word word = state.memory[static_cast<std::size_t>(state.pc)];
  if (opcodeOf(word) != static_cast<Word>(Opcode::Call) || serviceOf(operandOf(word)) != Service::ReadString)
    return std::nullopt;
  const std::size_t end = unread.find('\n');
  // Without a line end the rest of the line is not known yet, so nothing is reported.
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view rest = unread.substr(0, end);
  if (rest.ends_with('\r')) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::string readStringDiscardedNote(std::string_view discarded) {
  constexpr std::size_t kShown = 60;
  std::string shown(discarded.substr(0, kShown));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (discarded.size() > kShown) shown += "...";
  return "ReadString discarded " + quoted(shown) +
         ": it throws away the rest of the line before it (all of the first line, when nothing has read it) "
         "and stores the next line";
}

}  // namespace decmach::program
