#include "servers/dap/program_launch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assembler/assembler.h"
#include "loader/load_program.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace decmach::servers {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxFile = 16 * 1024 * 1024;

std::optional<std::string> readFile(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "cannot read " + path + ": " + (fs::exists(path, ec) ? "not a regular file" : "no such file");
    return std::nullopt;
  }
  if (fs::file_size(path, ec) > kMaxFile) {
    error = "cannot read " + path + ": larger than 16 MiB";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return std::move(bytes).str();
}

bool looksLikeSource(const std::string& path) {
  const std::string extension = fs::path(path).extension().string();
  return extension == ".s" || extension == ".dm";
}

// Loads a program text as decmach does; the loader's message on failure.
bool loadText(const std::string& text, MachineState& state, std::string& message) {
  StringWriter messages;
  OutputBuffer out(messages);
  MemoryReader reader(text);
  CharSource source(reader, LineEnds::Text);
  const LoadResult result = loadProgramText(state, source, out);
  out.flush();
  message = messages.text;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return result == LoadResult::Loaded;
}

}  // namespace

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
  const std::optional<std::string> bytes = readFile(path, error);
  if (!bytes) return std::nullopt;
  LaunchedProgram program;
  program.name = fs::path(path).filename().string();
  std::string text = *bytes;
  std::string loadMessage;
  fs::path notesBase = fs::path(absolutePath(path)).parent_path();
  if (looksLikeSource(path) || !loadText(text, program.loaded, loadMessage)) {
    const tools::Assembly assembly = tools::assemble(*bytes);
    if (!assembly.ok()) {
      // A program text that does not load and does not assemble either: the
      // assembler's complaint fits a source, the loader's a program text. The
      // editor shows it in a box of its own: the headings, without the carets.
      error = looksLikeSource(path) || loadMessage.empty()
                  ? tools::formatDiagnostics(assembly.errors, path)
                  : path + " does not load: " + loadMessage;
      while (!error.empty() && error.back() == '\n') error.pop_back();
      return std::nullopt;
    }
    program.warnings = tools::formatDiagnostics(assembly.warnings, path, *bytes);
    // The source's line table names it by its absolute path.
    text = tools::formatProgramText(assembly.memory, tools::debugInfoOf(assembly, absolutePath(path)));
    program.loaded = MachineState{};
    if (!loadText(text, program.loaded, loadMessage)) {
      error = path + ": the assembled program does not load: " + loadMessage;
      return std::nullopt;
    }
  }
  program.notes = tools::readNotes(text);
  program.symbols = debugger::ProgramSymbols(program.notes);
  for (const std::string& file : program.notes.files) {
    const fs::path p(file);
    program.fileByPath[absolutePath(p.is_absolute() ? file : (notesBase / p).string())] = file;
  }
  return program;
}

}  // namespace decmach::servers
