// decmach-tools debug PROGRAM [--input FILE]: the glue between the command
// line and the terminal debugger.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "debugger/engine.h"
#include "debugger/program_symbols.h"
#include "debugger/terminal/debug_session.h"
#include "debugger/terminal/line_input.h"
#include "loader/load_program.h"
#include "tools/commands.h"
#include "tools/file_io.h"

namespace decmach::tools {

const CommandInfo kDebugCommand{
    "debug", "PROGRAM [--input FILE]",
    "Debugs PROGRAM interactively: step forward and backward, breakpoints,\n"
    "watchpoints, expressions. The commands come from standard input; 'help'\n"
    "lists them. The program's output is shown as it is produced; its input\n"
    "comes from FILE, or else is asked for on standard input when it reads.\n"
    "On a terminal, lines can be edited and recalled and Ctrl-C stops a run;\n"
    "from a pipe, only the answers are printed, one line per stop.\n"
    "\n"
    "Options:\n"
    "  --input FILE  the program's input\n"
    "  --help        show this help\n"
    "  --version     show the version\n"
    "\n"
    "Status: 0, or 1 when the program cannot be loaded or (commands from a\n"
    "pipe) a command failed.\n"};

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

}  // namespace

int debugCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {"--input"});
  if (parsed.help) return printHelp(kDebugCommand);
  if (parsed.version) return printVersion();
  if (!parsed.error.empty()) return usageError(kDebugCommand, parsed.error);
  if (parsed.positionals.empty()) return usageError(kDebugCommand, "missing PROGRAM");
  if (parsed.positionals.size() > 1) return usageError(kDebugCommand, "more than one PROGRAM");
  const std::string& name = parsed.positionals[0];

  std::string error;
  const std::optional<std::string> text = readWholeFile(name, error);
  if (!text) {
    writeFd(STDERR_FILENO, "decmach-tools debug: cannot read " + name + ": " + error + "\n");
    return kStatusFailed;
  }
  MachineState loaded;
  {
    StringWriter messages;
    OutputBuffer out(messages);
    MemoryReader reader(*text);
    CharSource source(reader, LineEnds::Text);
    const LoadResult result = loadProgramText(loaded, source, out);
    out.flush();
    if (result != LoadResult::Loaded) {
      writeFd(STDERR_FILENO, "decmach-tools debug: " + name + " does not load: " + messages.text);
      return kStatusFailed;
    }
  }
  const debugger::ProgramSymbols symbols = debugger::readProgramNotes(*text);

  debugger::Engine engine(loaded);
  bool inputFile = false;
  for (const auto& [option, value] : parsed.options) {
    if (option != "--input") continue;
    const std::optional<std::string> bytes = readWholeFile(value, error);
    if (!bytes) {
      writeFd(STDERR_FILENO, "decmach-tools debug: cannot read " + value + ": " + error + "\n");
      return kStatusFailed;
    }
    engine.input().append(*bytes);
    inputFile = true;
  }
  if (inputFile) {
    engine.input().close();
    engine.input().fixWhatIsThere();
  }

  const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  std::unique_ptr<debugger::LineInput> lines =
      terminal ? debugger::editedLineInput("decmach-tools", &interrupted) : debugger::plainLineInput(STDIN_FILENO);
  if (terminal) {
    // Ctrl-C ends a run, not the debugger.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
  }
  // A closed terminal or pipe must not end the process in the middle of a write.
  ::signal(SIGPIPE, SIG_IGN);

  const std::size_t slash = name.rfind('/');
  debugger::SessionSetup setup{engine, symbols, *lines, STDOUT_FILENO, !inputFile, &interrupted,
                               slash == std::string::npos ? "" : name.substr(0, slash + 1)};
  return debugger::runDebugSession(setup);
}

}  // namespace decmach::tools
