/*
 * Opens a program from a path or from bytes and gathers the outcome, good or bad, in one
 * OpenedProgram. A set form or a name in .s sends the bytes straight to the assembler; others go
 * to the loader first, and only when that fails and no form was set may they be assembled instead.
 * Failures are told by ok and the message fields.
 */
#include "program/open_program.h"

#include <memory>

#include "loader/load_program.h"
#include "loader/source_hint.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"
#include "streams/text_readers.h"
#include "streams/whole_file.h"

namespace decmach::program {

namespace {

// Loads a program text as decmach does; the loader's message when it fails.
bool loadText(const std::string& text, tools::MemoryImage& memory, std::string& message) {
  // On the heap: the tools run on small stacks too.
  auto state = std::make_unique<MachineState>();
  StringWriter messages;
  auto out = std::make_unique<OutputBuffer>(messages);
  MemoryReader reader(text);
  auto source = std::make_unique<CharSource>(reader, LineEnds::Text);
  const LoadResult result = loadProgramText(*state, *source, *out);
  // The messages reach the string only with this flush; copied earlier, the text could lack them.
  out->flush();
  message = messages.text;
  memory = state->memory;
  return result == LoadResult::Loaded;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void assembleInto(OpenedProgram& p, std::string bytes, const OpenOptions& options) {
  p.form = ProgramForm::Source;
  // After a failed load as text, the loader's message is still here; it would be wrong for a
  // source.
  p.loadMessage.clear();
  const tools::Assembly assembly = tools::assemble(bytes);
  p.diagnostics = assembly.ok() ? assembly.warnings : assembly.errors;
  // The diagnostics quote the source, so this must come before the bytes are moved away.
  p.diagnosticsText = tools::formatDiagnostics(p.diagnostics, p.name, bytes);
  p.source = std::move(bytes);
  // With errors, text and notes stay empty while the source and its diagnostics are kept.
  if (!assembly.ok()) return;
  p.notes = tools::debugInfoOf(assembly, options.sourceName.empty() ? baseName(p.name) : options.sourceName);
  p.text = tools::formatProgramText(assembly.memory, p.notes);
  p.memory = assembly.memory;
  p.ok = true;
}

}  // namespace

OpenedProgram openProgramBytes(const std::string& name, std::string bytes, const OpenOptions& options) {
  OpenedProgram p;
  p.name = name;
  // A set form outweighs the name: "a.s" with form Text goes to the loader.
  if (options.form ? *options.form == ProgramForm::Source : name.ends_with(".s")) {
    assembleInto(p, std::move(bytes), options);
    return p;
  }
  if (loadText(bytes, p.memory, p.loadMessage)) {
    p.ok = true;
    p.notes = tools::readNotes(bytes);
    p.text = std::move(bytes);
    return p;
  }
  if (!options.form && looksLikeAssemblerSource(bytes)) {
    assembleInto(p, std::move(bytes), options);
  } else {
    p.text = std::move(bytes);  // to load again where the loader's message is wanted
  }
  return p;
}

OpenedProgram openProgram(const std::string& path, const OpenOptions& options) {
  std::string error;
  std::optional<std::string> bytes = readWholeFile(path, error);
  if (!bytes) {
    OpenedProgram p;
    p.name = path;
    p.readError = error;
    p.loadMessage = "Could not open file.\n";  // what the loader says of it
    return p;
  }
  return openProgramBytes(path, std::move(*bytes), options);
}

}  // namespace decmach::program
