#include "tools/run_source.h"

#include <memory>

#include "assembler/assembler.h"
#include "assembler/program_text.h"
#include "loader/load_program.h"
#include "loader/source_hint.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"
#include "streams/text_readers.h"
#include "tools/file_io.h"

namespace decmach::tools {

RunSource openRunSource(const std::string& name) {
  RunSource run;
  std::string error;
  const std::optional<std::string> bytes = readWholeFile(name, error);
  // A file that cannot be read is left to the loader's own message.
  if (!bytes) return run;
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  if (name.ends_with(".s") || looksLikeAssemblerSource(*bytes)) {
    const Assembly assembly = assemble(*bytes);
    run.fromSource = true;
    run.failed = !assembly.ok();
    run.diagnostics = formatDiagnostics(assembly.ok() ? assembly.warnings : assembly.errors, name);
    if (run.failed) return run;
    run.notes = debugInfoOf(assembly, name.substr(folder.size()));
    run.text = formatProgramText(assembly.memory, run.notes);
    run.source = *bytes;
    return run;
  }
  run.notes = readNotes(*bytes);
  // The source that the notes name, when it lies beside the program text.
  // It is used only when it still assembles to the memory the text loads.
  if (run.notes.files.size() != 1) return run;
  // A name as asm was given it: from the folder it ran in, which for a
  // relative name is most often the program text's own.
  const std::string& named = run.notes.files[0];
  std::optional<std::string> source;
  if (!named.starts_with('/')) source = readWholeFile(folder + named, error);
  if (!source) source = readWholeFile(named, error);
  if (!source) return run;
  const Assembly assembly = assemble(*source);
  auto loaded = std::make_unique<MachineState>();
  StringWriter messages;
  OutputBuffer out(messages);
  MemoryReader reader(*bytes);
  CharSource text(reader, LineEnds::Text);
  if (assembly.ok() && loadProgramText(*loaded, text, out) == LoadResult::Loaded && loaded->memory == assembly.memory)
    run.source = std::move(*source);
  return run;
}

}  // namespace decmach::tools
