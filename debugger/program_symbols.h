// What the debugger knows of a program's source: its labels and, when the
// program text carries one, the line table (which source line each word came
// from). Everything the debugger shows or parses by name goes through here.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/word.h"

namespace decmach::debugger {

struct SourcePosition {
  std::string file;
  std::size_t line = 0;
};

class ProgramSymbols {
 public:
  void addLabel(std::string name, Word address);
  void addLine(Word address, SourcePosition position);

  std::optional<Word> addressOf(std::string_view label) const;
  // "loop" at a label's address, "loop+2" after it (the nearest label at or
  // before the address); empty when no label comes before it.
  std::string labelAt(Word address) const;
  // The label defined exactly at the address, if any.
  const std::string* exactLabel(Word address) const;

  bool hasLineTable() const { return !lines_.empty(); }
  const SourcePosition* positionOf(Word address) const;
  // The first address whose line is `line` of `file`, or the nearest later
  // line with a word (a breakpoint on a comment line goes to the next word).
  std::optional<Word> addressOfLine(std::string_view file, std::size_t line) const;
  // The source files the line table names, in order of appearance.
  std::vector<std::string> files() const;

 private:
  std::map<std::string, Word, std::less<>> byName_;
  std::multimap<Word, std::string> byAddress_;  // in order of definition for equal addresses
  std::map<Word, SourcePosition> lines_;
};

// The symbols and line table written after a program text's end line by the
// assembler (a program text without them gives empty symbols). The notes are
// read leniently: a line this reader does not understand is skipped.
ProgramSymbols readProgramNotes(std::string_view programText);

}  // namespace decmach::debugger
