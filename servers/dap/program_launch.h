// What the debug adapter launches: an assembler source, assembled on the fly
// with its line table, or a program text with the notes the assembler wrote
// after its end line.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "assembler/notes.h"
#include "debugger/program_symbols.h"
#include "machine/machine_state.h"

namespace decmach::servers {

struct LaunchedProgram {
  std::string name;  // the file's name without its folders
  MachineState loaded;
  tools::DebugInfo notes;             // the labels and the line table
  debugger::ProgramSymbols symbols;   // the same, for the debugger's expressions and locations
  // The source files of the line table: the name the notes use for each,
  // by its absolute path.
  std::map<std::string, std::string> fileByPath;
  std::string warnings;  // the assembler's warnings, "SOURCE:LINE: warning: ..."
};

// Loads `path`: a source when its name ends in .s or .dm, or when it is not a
// program text at all; a program text otherwise. On failure, nothing with
// `error` set to the reason (for a source, its diagnostics).
std::optional<LaunchedProgram> launchProgram(const std::string& path, std::string& error);

// The first word placed by `line` of the notes' file `file`, or by the nearest
// later line that placed one (a breakpoint on a comment goes to the next word).
std::optional<Word> addressOfLine(const tools::DebugInfo& notes, std::string_view file, std::size_t line);

// The first label defined at exactly this address, or nullptr.
const std::string* labelExactlyAt(const tools::DebugInfo& notes, Word address);

// The absolute, normalised form of a path as the editor names files.
std::string absolutePath(const std::string& path);

}  // namespace decmach::servers
