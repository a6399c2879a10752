#include "web/core/page_program.h"

#include <algorithm>

#include "assembler/instruction_text.h"
#include "assembler/lister.h"
#include "assembler/notes.h"
#include "loader/load_program.h"
#include "machine/machine_state.h"
#include "machine/opcode_table.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace decmach::web {

AssembledSource assembleSource(std::string_view source, std::string_view sourceName) {
  AssembledSource result{tools::assemble(source), {}, {}};
  const tools::Assembly& a = result.assembly;
  result.lineOfWord.resize(a.places.size());
  for (std::size_t address = 0; address < a.places.size(); ++address)
    result.lineOfWord[address] = a.places[address].line;
  if (a.ok()) result.programText = tools::formatProgramText(a.memory, tools::debugInfoOf(a, sourceName));
  return result;
}

OpenedProgramText openProgramText(std::string_view text) {
  OpenedProgramText result;
  MachineState loaded;
  StringWriter messages;
  OutputBuffer out(messages);
  MemoryReader reader(text);
  CharSource source(reader, LineEnds::Text);
  result.ok = loadProgramText(loaded, source, out) == LoadResult::Loaded;
  out.flush();
  result.message = messages.text;
  if (!result.ok) return result;
  result.memory = loaded.memory;
  result.listing = tools::listProgram(loaded.memory, "opened program text");
  return result;
}

std::vector<StackEntry> stackOf(const MachineState& state) {
  std::vector<StackEntry> entries;
  for (Word a = std::max<Word>(state.sp, 0); a < kMemorySize; ++a) {
    const Word value = state.memory[static_cast<std::size_t>(a)];
    const Word called = inMemory(value) ? state.memory[static_cast<std::size_t>(value)] : 0;
    const bool call = opcodeOf(called) == static_cast<Word>(Opcode::Call) && !serviceOf(operandOf(called));
    entries.push_back({a, value, call});
  }
  return entries;
}

std::string describeForGrid(Word word) { return tools::describeWord(word) + tools::characterNote(word); }

}  // namespace decmach::web
