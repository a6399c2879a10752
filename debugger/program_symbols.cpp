/*
 * Looks up labels, addresses and source lines in the notes read from a program's text; a label or
 * a source position that the notes lack gives an empty result.
 */
#include "debugger/program_symbols.h"

#include "program/address_names.h"

namespace decmach::debugger {

std::optional<Word> ProgramSymbols::addressOf(std::string_view label) const {
  const tools::Symbol* s = info_.findSymbol(label);
  if (s == nullptr) return std::nullopt;
  return s->address;
}

std::string ProgramSymbols::labelAt(Word address) const { return program::labelOf(info_, address); }

std::string ProgramSymbols::describe(Word address) const { return program::describeAddress(info_, address); }

std::optional<SourcePosition> ProgramSymbols::positionOf(Word address) const {
  if (!inMemory(address)) return std::nullopt;
  const tools::SourcePlace& place = info_.placeOf(address);
  // A file index past the end of the list also means no position, and is turned away before it is
  // used below.
  if (place.kind == tools::Placement::Nothing || place.file >= info_.files.size()) return std::nullopt;
  return SourcePosition{info_.files[place.file], place.line};
}

ProgramSymbols readProgramNotes(std::string_view programText) {
  return ProgramSymbols(tools::readNotes(programText));
}

}  // namespace decmach::debugger
