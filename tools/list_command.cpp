// decmach-tools list PROGRAM
#include <unistd.h>

#include <memory>

#include "assembler/lister.h"
#include "program/open_program.h"
#include "tools/commands.h"

namespace decmach::tools {

// Prints a program as assembler source, whichever form it was given in. openProgram does the
// loading, or the assembling for a source, and hands back memory and notes; listProgram turns
// these into one text. Diagnostics and load messages go to standard error, so standard output
// carries nothing but the listing and can be redirected into a file to assemble again.
const CommandInfo kListCommand{
    "list", "PROGRAM",
    "Loads the program text PROGRAM as decmach does and lists every non-zero\n"
    "word: its address, its value and its instruction; runs of zero words take\n"
    "one line. The listing is assembler source for 'decmach-tools asm' that\n"
    "yields the same memory image. When the program text has the notes that asm\n"
    "writes, the listing shows the labels, strings and statements of the source.\n"
    "An assembler source (a name ending in .s, or a file that does not load as a\n"
    "program text and reads like source) is assembled first: its warnings are\n"
    "shown, its errors refuse it. A file that cannot be opened or a bad record\n"
    "is reported on standard error with decmach's message, and the status is 1.\n"
    "\n"
    "Options:\n"
    "  --help      show this help\n"
    "  --version   show the version\n"};

int listCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {});
  if (const auto done = commandPrelude(kListCommand, parsed, "PROGRAM")) return *done;
  const std::string& name = parsed.positionals[0];

  const program::OpenedProgram opened = program::openProgram(name);
  // Written before the result is looked at, because a source that assembles can still have
  // warnings.
  if (!opened.diagnosticsText.empty()) writeFd(STDERR_FILENO, opened.diagnosticsText);
  if (!opened.ok) {
    // A refused source has been explained by its diagnostics; only a program text still needs its
    // load message.
    if (opened.form == program::ProgramForm::Text) writeFd(STDERR_FILENO, opened.loadMessage);
    return kStatusFailed;
  }
  // A listing that could not be written out in full is a failure too.
  return writeFd(STDOUT_FILENO, listProgram(opened.memory, name, opened.notes)) ? kStatusOk : kStatusFailed;
}

}  // namespace decmach::tools
