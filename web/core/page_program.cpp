/*
 * Prepares programs and machine state for display on the page. Source text is assembled, or a
 * program text opened, into a result that carries the memory or its text form together with what
 * the page shows beside it. The remaining functions hold no state: they work out the stack
 * entries, the text beside a word and the description of a run's end from the machine state or
 * notes passed in.
 */
#include "web/core/page_program.h"

#include <algorithm>

#include "assembler/lister.h"
#include "assembler/notes.h"
#include "machine/machine_state.h"
#include "machine/opcode_table.h"
#include "program/address_names.h"
#include "program/open_program.h"
#include "program/word_kinds.h"

namespace decmach::web {

AssembledSource assembleSource(std::string_view source, std::string_view sourceName) {
  AssembledSource result{tools::assemble(source), {}, {}};
  const tools::Assembly& a = result.assembly;
  result.lineOfWord.resize(a.places.size());
  for (std::size_t address = 0; address < a.places.size(); ++address)
    result.lineOfWord[address] = a.places[address].line;
  // Source with errors leaves programText empty, while lineOfWord is filled in either way.
  if (a.ok()) result.programText = tools::formatProgramText(a.memory, tools::debugInfoOf(a, sourceName));
  return result;
}

OpenedProgramText openProgramText(std::string_view text) {
  OpenedProgramText result;
  const program::OpenedProgram opened = program::openProgramBytes("program.txt", std::string(text));
  result.ok = opened.ok;
  // Text recognised as source is explained by the assembler's diagnostics, anything else by the
  // loader's message. It is set before the check below so that a refusal carries its reason;
  // memory, notes and listing then keep their defaults.
  result.message = opened.form == program::ProgramForm::Source ? tools::formatDiagnostics(opened.diagnostics, "program")
                                                               : opened.loadMessage;
  if (!result.ok) return result;
  result.memory = opened.memory;
  result.notes = opened.notes;
  result.listing = tools::listProgram(opened.memory, "opened program text", opened.notes);
  return result;
}

std::vector<StackEntry> stackOf(const MachineState& state) {
  std::vector<StackEntry> entries;
  // A negative sp is raised to 0 so that it cannot index before the memory; an sp past the last
  // word gives an empty list.
  for (Word a = std::max<Word>(state.sp, 0); a < kMemorySize; ++a) {
    const Word value = state.memory[static_cast<std::size_t>(a)];
    const Word called = inMemory(value) ? state.memory[static_cast<std::size_t>(value)] : 0;
    // A value counts as a return address when the word it points at is a Call to something other
    // than a service: 12 is marked if word 12 holds such a Call. This goes by value alone, so a
    // plain number 12 is marked too.
    const bool call = opcodeOf(called) == static_cast<Word>(Opcode::Call) && !serviceOf(operandOf(called));
    entries.push_back({a, value, call});
  }
  return entries;
}

std::string describeForGrid(const tools::DebugInfo& notes, Word address, Word word) {
  // Beside the value the grid shows; empty memory stays blank.
  if (word == 0 && program::kindOf(notes, address, word) == program::WordKind::Unknown) return "";
  return program::besideValue(notes, address, word);
}

std::string endingPlace(const tools::DebugInfo& notes, const program::RunEnding& ending) {
  std::string text = "address " + std::to_string(ending.at);
  // The line is left out when the notes do not know it, leaving just "address 5".
  if (const auto line = program::sourceLineOf(notes, ending.at)) text += " (line " + std::to_string(*line) + ")";
  return text;
}

std::string endingStatus(const tools::DebugInfo& notes, const program::RunEnding& ending) {
  return std::string(program::endingName(ending)) + " at " + endingPlace(notes, ending);
}

}  // namespace decmach::web
