// decmach-tools: the companion tools of decmach, one subcommand each.
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "process/standard_descriptors.h"
#include "tools/commands.h"

namespace {

using namespace decmach::tools;

// Picks the subcommand named by the first argument and returns its status as the process's own.
// main prepares the process before any command runs, then run looks the name up in a table of
// descriptors and functions. Running out of memory anywhere below ends here as an ordinary
// failure.
struct Subcommand {
  const CommandInfo* info;
  int (*run)(const std::vector<std::string>&);
};

// The name to match comes from the descriptor, so it is not repeated here. A new command needs a
// row in this table and, by hand, a line in the help text below.
const Subcommand kSubcommands[] = {
    {&kAsmCommand, asmCommand},
    {&kListCommand, listCommand},
    {&kTraceCommand, traceCommand},
    {&kTestCommand, testCommand},
    {&kLspCommand, lspCommand},
    {&kDapCommand, dapCommand},
    {&kDebugCommand, debugCommand},
    {&kProfileCommand, profileCommand},
    {&kSimilarCommand, similarCommand},
};

const CommandInfo kTopLevel{
    "", "COMMAND [ARGUMENTS]",
    "Companion tools for the decmach machine.\n"
    "\n"
    "Commands:\n"
    "  asm SOURCE [OPTIONS]     assemble a source into a program text\n"
    "  list PROGRAM             list a program text as assembler source\n"
    "  trace PROGRAM [...]      run a program as decmach does, tracing each step\n"
    "  test [OPTIONS] TESTS...  run transcript tests, grade programs\n"
    "  lsp                      the language server, on standard input and output\n"
    "  dap                      the debug adapter, on standard input and output\n"
    "  debug PROGRAM [...]      debug a program, forward and backward\n"
    "  profile PROGRAM [...]    run a program as decmach does, counting its steps\n"
    "  similar SUBMISSIONS...   find the pairs of submissions that are alike\n"
    "\n"
    "'decmach-tools COMMAND --help' describes each command.\n"};

int run(int argc, char** argv) {
  // argc can be 0 when the caller passes no program name; the range is then empty instead of
  // starting past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return usageError(kTopLevel, "missing COMMAND");
  // A copy, because erasing the first argument below would change what a reference sees.
  const std::string command = args[0];
  if (command == "--help" || command == "-h") return printHelp(kTopLevel);
  if (command == "--version") return printVersion();
  args.erase(args.begin());
  // The name must match in full; abbreviations are unknown commands.
  for (const Subcommand& s : kSubcommands)
    if (command == s.info->name) return s.run(args);
  return usageError(kTopLevel, "unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  // No file that a command opens may take the place of a closed standard
  // descriptor (a trace file must not become the program's output).
  decmach::occupyStandardDescriptors();
  // A file that grows past the size limit is a failed write, not the end.
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // A fixed array and a bare write need no memory of their own, which a std::string might. The
    // -1 leaves out the closing null byte.
    static constexpr char kMessage[] = "decmach-tools: out of memory\n";
    if (::write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) return kStatusFailed;
    return kStatusFailed;
  }
}
