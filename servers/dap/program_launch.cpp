/*
 * Opens a program file for debugging and looks up addresses, lines and labels in its notes.
 * launchProgram fills the result's notes first, since both the symbols and the path map are built
 * from them. addressOfLine compares file names exactly as the notes spell them, so an editor's
 * path must first go through absolutePath and fileByPath.
 */
#include "servers/dap/program_launch.h"

#include <filesystem>

#include "assembler/assembler.h"
#include "program/open_program.h"

namespace decmach::servers {

namespace fs = std::filesystem;

std::optional<Word> addressOfLine(const tools::DebugInfo& notes, std::string_view file, std::size_t line) {
  std::optional<Word> best;
  std::size_t bestLine = 0;
  for (Word a = 0; a < kMemorySize; ++a) {
    const tools::SourcePlace& place = notes.placeOf(a);
    if (place.kind == tools::Placement::Nothing || place.file >= notes.files.size() ||
        notes.files[place.file] != file || place.line < line)
      continue;
    if (!best || place.line < bestLine) {
      best = a;
      bestLine = place.line;
    }
  }
  return best;
}

// The pointer leads into `notes` and holds only while its symbols stay unchanged.
const std::string* labelExactlyAt(const tools::DebugInfo& notes, Word address) {
  for (const tools::Symbol& s : notes.symbols)
    if (s.address == address) return &s.name;
  return nullptr;
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path canonical = fs::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : canonical).string();
}

std::optional<LaunchedProgram> launchProgram(const std::string& path, std::string& error) {
  // The source's line table names it by its absolute path.
  const program::OpenedProgram opened = program::openProgram(path, {absolutePath(path)});
  if (!opened.readError.empty()) {
    error = "cannot read " + path + ": " + opened.readError;
    return std::nullopt;
  }
  if (!opened.ok) {
    // The editor shows it in a box of its own: the headings, without the carets.
    error = opened.form == program::ProgramForm::Source ? tools::formatDiagnostics(opened.diagnostics, path)
                                                        : path + " does not load: " + opened.loadMessage;
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return std::nullopt;
  }
  LaunchedProgram program;
  program.name = fs::path(path).filename().string();
  program.loaded = MachineState{};
  program.loaded.memory = opened.memory;
  if (opened.form == program::ProgramForm::Source) program.warnings = opened.diagnosticsText;
  fs::path notesBase = fs::path(absolutePath(path)).parent_path();
  program.notes = opened.notes;
  program.symbols = debugger::ProgramSymbols(program.notes);
  for (const std::string& file : program.notes.files) {
    const fs::path p(file);
    // A relative name is taken from the program's own folder, not from the working directory.
    program.fileByPath[absolutePath(p.is_absolute() ? file : (notesBase / p).string())] = file;
  }
  return program;
}

}  // namespace decmach::servers
