// decmach-tools trace PROGRAM [--steps N] [--break ADDR]... [--trace-file FILE]
//
// The process is set up as decmach's is: the same standard streams, the same
// tie and buffering, the same signal handling, so the console dialogue and
// the messages are decmach's byte for byte. Only standard error (or the trace
// file) gets more.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "process/stdout_signals.h"
#include "session/session.h"
#include "streams/fd_streams.h"
#include "tools/commands.h"
#include "tools/tracer.h"

namespace decmach::tools {

const CommandInfo kTraceCommand{
    "trace", "PROGRAM [--steps N] [--break ADDR]... [--trace-file FILE]",
    "Runs PROGRAM exactly as decmach does (the same dialogue on standard input\n"
    "and output, the same messages and status) and writes a line per executed\n"
    "instruction to standard error: the step, pc, the word, its instruction, and\n"
    "acc and sp after it. When the run ends, the state is dumped on standard\n"
    "error: registers, stack, non-zero memory and the instruction counts.\n"
    "\n"
    "Options:\n"
    "  --steps N          stop once N instructions have run (status 3)\n"
    "  --break ADDR       stop before the instruction at ADDR runs (status 3); repeatable\n"
    "  --trace-file FILE  write the trace lines to FILE instead of standard error\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "Status: 0 after a Halt, 1 after a failure (as decmach), 3 when stopped.\n"};

int traceCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {"--steps", "--break", "--trace-file"});
  if (const auto done = commandPrelude(kTraceCommand, parsed, "PROGRAM")) return *done;

  TraceLimits limits;
  std::string traceFile;
  for (const auto& [name, value] : parsed.options) {
    unsigned long long n = 0;
    if (name == "--steps") {
      if (!parseCount(value, UINT64_MAX, n)) return usageError(kTraceCommand, "--steps needs a count, not '" + value + "'");
      limits.steps = n;
    } else if (name == "--break") {
      if (!parseCount(value, kMemorySize - 1, n))
        return usageError(kTraceCommand, "--break needs an address 0..899, not '" + value + "'");
      limits.breakpoints.set(static_cast<std::size_t>(n));
    } else {
      traceFile = value;
    }
  }

  // The streams live as long as the process: the signal handler and the end
  // of the process may still reach them.
  static FdWriter stderrWriter(STDERR_FILENO);
  static OutputBuffer report(stderrWriter, ::isatty(STDERR_FILENO) == 1);
  int traceFd = STDERR_FILENO;
  if (!traceFile.empty()) {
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
  deliverOutputOnSignals(session.output());

  if (session.loadFile(parsed.positionals[0]) == LoadResult::BadRecord) return session.exitStatus();
  const TraceSummary summary = traceProgram(session, limits, &trace);
  const MachineState& machine = session.machine();
  session.flush();
  trace.flush();
  if (traceFd != STDERR_FILENO) {
    if (traceFileBuffer.lost() || ::close(traceFd) != 0)
      report.write("decmach-tools trace: the trace file " + traceFile + " could not be written in full\n");
  }
  report.write(stopMessage(machine, summary));
  report.write(stateDump(machine, summary));
  report.flush();

  if (stopped(summary)) return kStatusStopped;
  return session.exitStatus();
}

}  // namespace decmach::tools
