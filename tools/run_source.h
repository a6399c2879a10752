// A program for the commands that run it as decmach does (profile): a
// program text is loaded by its name, as decmach loads it; an assembler
// source (.s, or any file that reads as one) is assembled first, with its
// notes naming the source.
#pragma once

#include <string>

#include "assembler/notes.h"

namespace decmach::tools {

struct RunSource {
  bool fromSource = false;  // assembled: load `text`; otherwise load the file by name
  bool failed = false;      // a source with errors: nothing to run
  std::string text;         // the assembled program text
  std::string diagnostics;  // the assembler's warnings or errors, as asm writes them
  DebugInfo notes;          // labels and source lines, when known
  std::string source;       // the source text, when known (beside a program text too)
};

RunSource openRunSource(const std::string& name);

}  // namespace decmach::tools
