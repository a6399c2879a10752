// Opening the student's program, the same way for every front end: a
// program text, or an assembler source assembled on the fly.
//
// A file is taken as source when its name ends in ".s", or when it does not
// load as a program text and reads like source (a valid program text is
// never assembled, whatever its first characters). Files are read by the one
// reader within its one limit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "assembler/notes.h"
#include "assembler/program_text.h"

namespace decmach::program {

enum class ProgramForm { Text, Source };

struct OpenedProgram {
  std::string name;  // as given
  ProgramForm form = ProgramForm::Text;
  bool ok = false;  // loaded (a text) or assembled without errors (a source)

  // Why it is not ok, one of:
  std::string readError;    // the file could not be read: the reason ("No such file or directory")
  std::string loadMessage;  // a text that did not load: the loader's message as decmach writes it,
                            // line end included ("Bad address in file at line 3.\n")
  // A source's errors (not ok) or warnings (ok), as data and as asm writes
  // them (with the source line and a caret).
  std::vector<tools::Diagnostic> diagnostics;
  std::string diagnosticsText;

  std::string text;  // the program text to load: the file's own (also when it does not load), or
                     // the assembled one with its notes
  tools::MemoryImage memory{};  // as loaded
  tools::DebugInfo notes;       // labels, source lines and kinds, when known
  std::string source;           // the source's bytes (a source only)
};

struct OpenOptions {
  // The name the notes give the source; empty: the file's name without its
  // folder (as a program text beside the source would name it).
  std::string sourceName;
  // Set: the file is taken in this form whatever its name and bytes (where a
  // layout names the form, as a grader's program.txt and program.s do).
  std::optional<ProgramForm> form{};
};

// Reads and opens the file called `path`.
OpenedProgram openProgram(const std::string& path, const OpenOptions& options = {});

// Opens the bytes of a file called `name` (a page's editor, a grader's case).
OpenedProgram openProgramBytes(const std::string& name, std::string bytes, const OpenOptions& options = {});

}  // namespace decmach::program
