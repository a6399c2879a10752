// decmach-tools: the companion tools of decmach, one subcommand each.
#include <string>
#include <string_view>
#include <vector>

#include "tools/commands.h"

namespace {

using namespace decmach::tools;

struct Subcommand {
  const CommandInfo* info;
  int (*run)(const std::vector<std::string>&);
};

const Subcommand kSubcommands[] = {
    {&kAsmCommand, asmCommand},
    {&kListCommand, listCommand},
    {&kTraceCommand, traceCommand},
    {&kTestCommand, testCommand},
    {&kDebugCommand, debugCommand},
};

const CommandInfo kTopLevel{
    "", "COMMAND [ARGUMENTS]",
    "Companion tools for the decmach machine.\n"
    "\n"
    "Commands:\n"
    "  asm SOURCE [-o OUTPUT]   assemble a source into a program text\n"
    "  list PROGRAM             list a program text as assembler source\n"
    "  trace PROGRAM [...]      run a program as decmach does, tracing each step\n"
    "  test [--steps N] CASE... run transcript cases\n"
    "  debug PROGRAM [...]      debug a program, forward and backward\n"
    "\n"
    "'decmach-tools COMMAND --help' describes each command.\n"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return usageError(kTopLevel, "missing COMMAND");
  const std::string command = args[0];
  if (command == "--help" || command == "-h") return printHelp(kTopLevel);
  if (command == "--version") return printVersion();
  args.erase(args.begin());
  for (const Subcommand& s : kSubcommands)
    if (command == s.info->name) return s.run(args);
  return usageError(kTopLevel, "unknown command '" + command + "'");
}
