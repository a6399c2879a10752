// decmach-tools list PROGRAM
#include <unistd.h>

#include <memory>

#include "assembler/lister.h"
#include "loader/load_program.h"
#include "loader/source_hint.h"
#include "streams/fd_streams.h"
#include "tools/commands.h"

namespace decmach::tools {

const CommandInfo kListCommand{
    "list", "PROGRAM",
    "Loads the program text PROGRAM as decmach does and lists every non-zero\n"
    "word: its address, its value and its instruction; runs of zero words take\n"
    "one line. The listing is assembler source for 'decmach-tools asm' that\n"
    "yields the same memory image. When the program text has the notes that asm\n"
    "writes, the listing shows the labels, strings and statements of the source.\n"
    "A file that cannot be opened or a bad record\n"
    "is reported on standard error with decmach's message, and the status is 1.\n"
    "\n"
    "Options:\n"
    "  --help      show this help\n"
    "  --version   show the version\n"};

// Loads PROGRAM into a machine that is not run here and turns its memory into the listing. Load
// messages and the hint go to standard error, so redirected standard output holds nothing but the
// listing.
int listCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {});
  if (const auto done = commandPrelude(kListCommand, parsed, "PROGRAM")) return *done;
  const std::string& program = parsed.positionals[0];

  auto machine = std::make_unique<MachineState>();
  FdWriter stderrWriter(STDERR_FILENO);
  auto messages = std::make_unique<OutputBuffer>(stderrWriter);
  const LoadResult loaded = loadProgram(*machine, program, *messages);
  // Flushed before the hint is written straight to the same descriptor; otherwise the hint could
  // come out ahead of the load message still in the buffer.
  messages->flush();
  // Only a bad record gets the hint; any other load failure goes straight to the failed status.
  if (loaded == LoadResult::BadRecord) writeFd(STDERR_FILENO, assembleFirstHint("decmach-tools list", program));
  if (loaded != LoadResult::Loaded) return kStatusFailed;
  // The notes come from the file, not from the loaded machine, and are read only after a
  // successful load.
  const DebugInfo notes = readNotesOfFile(program);
  return writeFd(STDOUT_FILENO, listProgram(machine->memory, program, notes)) ? kStatusOk : kStatusFailed;
}

}  // namespace decmach::tools
