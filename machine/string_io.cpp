// PrintString (service 925) and ReadString (service 975). A string in memory is
// one character per word, up to the first word that is 0 as a whole.
#include "machine/console_services.h"

#include <array>

namespace decmach {

ServiceResult printString(const MachineState& state, Console& console) {
  const Word start = state.acc;
  if (!inMemory(start)) return ServiceResult::BadAddress;
  // Find the terminator first: a string that runs off the memory writes nothing.
  Word end = start;
  while (end < kMemorySize && state.memory[static_cast<std::size_t>(end)] != 0) ++end;
  if (end == kMemorySize) return ServiceResult::BadAddress;
  // The bytes go to the buffer as one piece (a line feed among them still
  // flushes a terminal's output, as put would).
  std::array<char, kMemorySize> text;
  const auto length = static_cast<std::size_t>(end - start);
  for (std::size_t i = 0; i < length; ++i)
    text[i] = charOfWord(state.memory[static_cast<std::size_t>(start) + i]);
  console.output.write({text.data(), length});
  if (end > start) console.ascii = static_cast<std::int8_t>(charOfWord(state.memory[static_cast<std::size_t>(end - 1)]));
  return ServiceResult::Done;
}

ServiceResult readString(MachineState& state, Console& console) {
  // The first line read is discarded: as a rule it is the rest of the line
  // that an earlier read left, its line feed.
  readLine(console.input, console.string);
  readLine(console.input, console.string);
  std::size_t length = 0;
  while (console.string[length] != '\0') ++length;

  const Word start = state.acc;
  if (!inMemory(start) || static_cast<std::size_t>(kMemorySize - start) < length + 1)
    return ServiceResult::BadAddress;
  const auto first = static_cast<std::size_t>(start);
  for (std::size_t i = 0; i < length; ++i)
    storeWord(state, static_cast<Word>(first + i), wordOfChar(console.string[i]));
  storeWord(state, static_cast<Word>(first + length), 0);
  return ServiceResult::Done;
}

}  // namespace decmach
