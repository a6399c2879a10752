// decmach-tools trace PROGRAM [--steps N] [--break LOCATION]... [--trace-file FILE]
//
// The process is set up as decmach's is: the same standard streams, the same
// tie and buffering, the same signal handling, so the console dialogue and
// the messages are decmach's byte for byte. Only standard error (or the trace
// file) gets more.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "analysis/run_checks.h"
#include "assembler/location.h"
#include "program/open_program.h"
#include "tools/check_lines.h"
#include "process/file_identity.h"
#include "process/stdout_signals.h"
#include "session/session.h"
#include "streams/fd_streams.h"
#include "tools/commands.h"
#include "tools/trace_options.h"
#include "tools/tracer.h"

namespace decmach::tools {

const CommandInfo kTraceCommand{
    "trace", "PROGRAM [--steps N] [--break LOCATION]... [--trace-file FILE] [--check [--allow-self-modify]]",
    "Runs PROGRAM exactly as decmach does (the same dialogue on standard input\n"
    "and output, the same messages and status) and writes a line per executed\n"
    "instruction to standard error: the step, pc, the word, its instruction,\n"
    "acc and sp after it, what it wrote to memory and a console read that\n"
    "failed. When the run ends, the state is dumped on standard error:\n"
    "registers, stack, non-zero memory and the instruction counts. With the\n"
    "notes that asm writes, addresses are named by label and source line. An\n"
    "assembler source (a name ending in .s, or a file that does not load as a\n"
    "program text and reads like source) is assembled first: its warnings are\n"
    "shown, its errors refuse it.\n"
    "\n"
    "Options:\n"
    "  --steps N          stop once N instructions have run (status 3); the\n"
    "                     default is 10000000, 0 means no limit\n"
    "  --break LOCATION   stop before the instruction at LOCATION runs (status 3):\n"
    "                     an address, a label, label+N or FILE:LINE; repeatable\n"
    "  --trace-file FILE  write the trace lines to FILE instead of standard error\n"
    "  --check            run-time checks: a line on standard error for each\n"
    "                     mistake the machine allows (running data, a Return\n"
    "                     that no Call pushed, ...), listed before the dump\n"
    "  --allow-self-modify  with --check: writing over code is no mistake\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "Status: 0 after a Halt, 1 after a failure (as decmach, or a trace that\n"
    "could not be written), 2 for a wrong command line, 3 when stopped.\n"};

namespace {

bool sameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = fileIdentity(a);
  return first && first == fileIdentity(b);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

bool interrupted() { return endingSignalReceived() != 0; }

// What the end of a trace writes, whichever way the run ended.
struct TraceEnd {
  const MachineState& machine;
  OutputBuffer& output;
  OutputBuffer& trace;
  OutputBuffer& report;
  const DebugInfo& notes;
  TraceSummary& summary;
  const analysis::RunChecker* checker = nullptr;

  // The program's output first, then the trace lines, then the summing up.
  void write(std::string_view interruptedBy = "") {
    output.flush();
    trace.flush();
    report.write(stopMessage(machine, summary, notes, interruptedBy));
    report.write(faultPlace(summary, notes));
    if (checker != nullptr) report.write(checkLines(*checker, notes));
    report.write(stateDump(machine, summary, notes));
    report.flush();
  }
};

}  // namespace

int traceCommand(const std::vector<std::string>& args) {
  const TraceOptions options = parseTraceOptions(args);
  if (options.help) return printHelp(kTraceCommand);
  if (options.version) return printVersion();
  if (!options.error.empty()) return usageError(kTraceCommand, options.error);

  // A file that cannot be read is left to the loader, for decmach's message.
  const program::OpenedProgram opened = program::openProgram(options.program);
  if (opened.form == program::ProgramForm::Source) {
    writeFd(STDERR_FILENO, opened.diagnosticsText);
    if (!opened.ok) return kStatusFailed;
  }
  const DebugInfo& notes = opened.notes;
  TraceLimits limits;
  if (options.steps != 0) limits.steps = options.steps;
  limits.interrupted = interrupted;
  for (const std::string& at : options.breakpoints) {
    const Location location = resolveLocation(at, notes);
    if (!location.address) return usageError(kTraceCommand, "cannot use --break " + at + ": " + location.error);
    limits.breakpoints.set(static_cast<std::size_t>(*location.address));
  }

  // The streams live as long as the process: the signal handler and the end
  // of the process may still reach them.
  static FdWriter stderrWriter(STDERR_FILENO);
  static OutputBuffer report(stderrWriter, ::isatty(STDERR_FILENO) == 1);
  const std::string& traceFile = options.traceFile;
  int traceFd = STDERR_FILENO;
  if (!traceFile.empty()) {
    // Opening it empties it: never the program about to be loaded.
    if (sameFile(traceFile, options.program))
      return usageError(kTraceCommand, "the trace file " + traceFile + " is the program file");
    traceFd = ::open(traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (traceFd < 0) {
      writeFd(STDERR_FILENO, "decmach-tools trace: cannot write " + traceFile + ": " + std::strerror(errno) + "\n");
      return kStatusFailed;
    }
  }
  static FdWriter traceWriter(traceFd);
  static OutputBuffer traceFileBuffer(traceWriter);
  OutputBuffer& trace = traceFile.empty() ? report : traceFileBuffer;

  // Set up as decmach's session is.
  static Session session(SessionInput::descriptor(STDIN_FILENO),
                         SessionOutput::descriptor(STDOUT_FILENO));
  OutputBuffer& output = session.output();
  noteEndingSignals(output);
  static TraceSummary summary;
  TraceEnd end{session.machine(), output, trace, report, notes, summary};
  std::unique_ptr<analysis::RunChecker> checker;
  // A signal while the program waits for input: the read it interrupted is
  // never finished; the trace ends there.
  session.onInputInterrupted([&end] {
    const int sig = endingSignalReceived();
    if (sig == 0) return;
    settleRegisters(session.machine(), end.summary);
    end.summary.stop = StopReason::Interrupted;
    end.write(signalName(sig));
    endBySignal(sig);
  });

  const LoadResult loaded =
      opened.readError.empty() ? session.loadText(opened.text) : session.loadFile(options.program);
  if (loaded == LoadResult::BadRecord) return session.exitStatus();
  if (options.check) {
    checker = std::make_unique<analysis::RunChecker>(session.machine(), notes,
                                                      analysis::CheckSettings{.selfModify = !options.allowSelfModify});
    limits.also = checker.get();
    end.checker = checker.get();
  }
  traceProgram(session, limits, notes, &trace, summary);
  const int sig = endingSignalReceived();
  end.write(signalName(sig));
  if (sig != 0) endBySignal(sig);

  bool traceLost = trace.lost();
  if (traceFd != STDERR_FILENO && (traceLost || ::close(traceFd) != 0)) {
    traceLost = true;
    report.write("decmach-tools trace: the trace file " + traceFile + " could not be written in full\n");
    report.flush();
  } else if (traceLost) {
    writeFd(STDERR_FILENO, "decmach-tools trace: the trace could not be written in full\n");
  }
  int status = session.exitStatus();
  if (summary.stop != StopReason::None) status = kStatusStopped;
  if (traceLost) status = kStatusFailed;
  // A signal that came while the end was written still ends the process.
  if (const int late = endingSignalReceived(); late != 0) endBySignal(late);
  return status;
}

}  // namespace decmach::tools
