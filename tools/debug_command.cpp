// decmach-tools debug PROGRAM [--input FILE] [--goto-output N]: the glue between the command
// line and the terminal debugger.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <csignal>

#include "debugger/engine.h"
#include "debugger/program_symbols.h"
#include "debugger/terminal/debug_session.h"
#include "debugger/terminal/line_input.h"
#include "program/open_program.h"
#include "tools/commands.h"
#include "tools/file_io.h"

namespace decmach::tools {

// Prepares everything a debugging session needs and then hands control to runDebugSession, whose
// result is the exit status. The program is opened first, then the engine is built on its memory,
// the checker on the engine's state, and the input files are fed to the engine. Last come the line
// source and the signal handling, which depend on whether a person sits at a terminal. The
// interrupted flag links the signal handler with the line input and the session.
const CommandInfo kDebugCommand{
    "debug", "PROGRAM [--input FILE] [--check [--allow-self-modify]] [--goto-output N]",
    "Debugs PROGRAM interactively: step forward and backward, breakpoints,\n"
    "watchpoints, expressions. PROGRAM is a program text, or an assembler\n"
    "source (.s), assembled on the fly. The commands come from standard\n"
    "input; 'help' lists them. The program's output is shown as it is\n"
    "produced; its input comes from FILE, or else is asked for on standard\n"
    "input when it reads. On a terminal, lines can be edited and recalled\n"
    "and Ctrl-C stops a run; from a pipe, only the answers are printed, one\n"
    "line per stop. The debugger keeps at most 64 MiB of the program's output\n"
    "and of its input: a run stops there.\n"
    "\n"
    "Options:\n"
    "  --input FILE  the program's input\n"
    "  --check       run-time checks: a run stops before an instruction that is\n"
    "                a mistake the machine allows (running data, a Return that\n"
    "                no Call pushed, ...); 'set checks = 0' turns them off\n"
    "  --allow-self-modify  with --check: writing over code is no mistake\n"
    "  --goto-output N  start just before the step that wrote byte N of the\n"
    "                program's output (counting from 1)\n"
    "  --help        show this help\n"
    "  --version     show the version\n"
    "\n"
    "Status: 0, or 1 when the program cannot be loaded (a source with errors)\n"
    "or (commands from a pipe) a command failed.\n"};

namespace {

// Set by the signal handler and handed out by address below. A volatile sig_atomic_t is a type
// that a handler may write while the main code is using it.
volatile std::sig_atomic_t interrupted = 0;

// Does nothing but set the flag, as little else is allowed inside a signal handler.
extern "C" void onInterrupt(int) { interrupted = 1; }

}  // namespace

int debugCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {"--input", "--goto-output"}, {"--check", "--allow-self-modify"});
  if (parsed.help) return printHelp(kDebugCommand);
  if (parsed.version) return printVersion();
  if (!parsed.error.empty()) return usageError(kDebugCommand, parsed.error);
  if (parsed.positionals.empty()) return usageError(kDebugCommand, "missing PROGRAM");
  if (parsed.positionals.size() > 1) return usageError(kDebugCommand, "more than one PROGRAM");
  const std::string& name = parsed.positionals[0];
  // 0 stands for "not asked for", which is why a 0 on the command line is refused: output bytes
  // count from 1.
  std::uint64_t gotoOutput = 0;
  for (const auto& [option, value] : parsed.options) {
    if (option != "--goto-output") continue;
    // The number must fill the whole value: "12x" stops at the x and is refused, as are an empty
    // value, a sign and a number too large for 64 bits. With the option given twice, the last one
    // counts.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), gotoOutput);
    if (ec != std::errc() || end != value.data() + value.size() || gotoOutput == 0)
      return usageError(kDebugCommand, "--goto-output needs a byte number (1 or more), not '" + value + "'");
  }

  // The folder keeps its slash so that a file name can be appended directly: "dir/prog.s" gives
  // "dir/", and "prog.s" gives an empty folder.
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  // An assembler source is assembled on the fly (as test and the debug
  // adapter do): its warnings are shown, its errors end the command. Its
  // notes name the source as a program text beside it would.
  const program::OpenedProgram opened = program::openProgram(name);
  if (!opened.readError.empty()) {
    writeFd(STDERR_FILENO, "decmach-tools debug: cannot read " + name + ": " + opened.readError + "\n");
    return kStatusFailed;
  }
  writeFd(STDERR_FILENO, opened.diagnosticsText);
  if (!opened.ok) {
    // Only a program text has a load message to show here; for a source, the diagnostics written
    // above already tell why it was refused.
    if (opened.form == program::ProgramForm::Text)
      writeFd(STDERR_FILENO, "decmach-tools debug: " + name + " does not load: " + opened.loadMessage);
    return kStatusFailed;
  }
  MachineState loaded;
  loaded.memory = opened.memory;
  const debugger::ProgramSymbols symbols(opened.notes);
  std::string error;

  debugger::Engine engine(loaded);
  bool inputFile = false;
  bool check = false, allowSelfModify = false;
  // Both flags are gathered before they are compared, so their order on the command line does not
  // matter.
  for (const auto& [option, value] : parsed.options) {
    check = check || option == "--check";
    allowSelfModify = allowSelfModify || option == "--allow-self-modify";
  }
  if (allowSelfModify && !check) return usageError(kDebugCommand, "--allow-self-modify goes with --check");
  // Watches the engine's own state, so the engine must exist first. The option is turned round
  // here: allowing self-modification switches that check off. The checker is built in any case,
  // but the session gets it only with --check.
  analysis::RunChecker checker(engine.state(), opened.notes, {.selfModify = !allowSelfModify, .stop = true});
  for (const auto& [option, value] : parsed.options) {
    if (option != "--input") continue;
    const std::optional<std::string> bytes = readWholeFile(value, error);
    if (!bytes) {
      writeFd(STDERR_FILENO, "decmach-tools debug: cannot read " + value + ": " + error + "\n");
      return kStatusFailed;
    }
    // Several --input files are joined in command-line order.
    engine.input().append(*bytes);
    inputFile = true;
  }
  // Done once after the loop, when the last file has been appended, and not at all without a file:
  // the session is then told to ask for input.
  if (inputFile) {
    engine.input().close();
    engine.input().fixWhatIsThere();
  }

  // Editing needs both ends on a terminal; with either one redirected, plain lines are read.
  const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  std::unique_ptr<debugger::LineInput> lines =
      terminal ? debugger::editedLineInput("decmach-tools", &interrupted) : debugger::plainLineInput(STDIN_FILENO);
  if (terminal) {
    // Ctrl-C ends a run, not the debugger.
    struct sigaction action {};
    // The flags stay zero, without SA_RESTART, so a read that is waiting when Ctrl-C arrives
    // returns with EINTR instead of going on.
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
  }
  // A closed terminal or pipe must not end the process in the middle of a write.
  ::signal(SIGPIPE, SIG_IGN);

  // The session works on this function's local objects, by address for the flag and the checker,
  // so it has to end before they go out of scope.
  debugger::SessionSetup setup{engine,      symbols, *lines, STDOUT_FILENO, !inputFile, &interrupted, folder,
                               check ? &checker : nullptr, gotoOutput};
  return debugger::runDebugSession(setup);
}

}  // namespace decmach::tools
