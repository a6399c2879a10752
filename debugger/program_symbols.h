// What the debugger knows of a program's source: its labels and, when the
// program text has them, its source lines, as the assembler's notes give
// them. Everything the debugger shows or parses by name goes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assembler/notes.h"
#include "machine/word.h"

namespace decmach::debugger {

struct SourcePosition {
  std::string file;
  std::size_t line = 0;
};

class ProgramSymbols {
 public:
  ProgramSymbols() = default;
  explicit ProgramSymbols(tools::DebugInfo info) : info_(std::move(info)) {}

  std::optional<Word> addressOf(std::string_view label) const;
  // "loop" at a label's address, "loop+2" within what its statements placed;
  // empty otherwise (program/address_names.h).
  std::string labelAt(Word address) const;
  // "016 loop+2 (sum.s:12)", with what is known of it.
  std::string describe(Word address) const;

  bool hasLineTable() const { return info_.hasLines(); }
  std::optional<SourcePosition> positionOf(Word address) const;

  const tools::DebugInfo& notes() const { return info_; }

 private:
  tools::DebugInfo info_;
};

// The symbols of a program text (empty when it has no notes).
ProgramSymbols readProgramNotes(std::string_view programText);

}  // namespace decmach::debugger
