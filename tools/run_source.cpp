#include "tools/run_source.h"

#include "program/open_program.h"
#include "tools/file_io.h"

namespace decmach::tools {

RunSource openRunSource(const std::string& name) {
  RunSource run;
  const program::OpenedProgram opened = program::openProgram(name);
  // A file that cannot be read is left to the loader's own message.
  if (!opened.readError.empty()) return run;
  run.notes = opened.notes;
  if (opened.form == program::ProgramForm::Source) {
    run.fromSource = true;
    run.failed = !opened.ok;
    run.diagnostics = opened.diagnosticsText;
    run.text = opened.text;
    run.source = opened.source;
    return run;
  }
  // A program text: the source its notes name, when it lies beside it (or
  // where asm was given it) and still assembles to the memory the text loads.
  if (!opened.ok || run.notes.files.size() != 1) return run;
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string& named = run.notes.files[0];
  std::string error;
  std::optional<std::string> source;
  if (!named.starts_with('/')) source = readWholeFile(folder + named, error);
  if (!source) source = readWholeFile(named, error);
  if (!source) return run;
  const Assembly assembly = assemble(*source);
  if (assembly.ok() && assembly.memory == opened.memory) run.source = std::move(*source);
  return run;
}

}  // namespace decmach::tools
