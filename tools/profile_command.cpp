// decmach-tools profile PROGRAM [--input FILE] [--steps N] [--output FILE]
//                               [--format text|json] [--annotate]
//
// Runs PROGRAM as decmach does (the same streams, dialogue, messages and
// status) with a counting observer, and reports the counts on standard error
// or in the output file once the run ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "analysis/observer_pair.h"
#include "analysis/run_checks.h"
#include "analysis/run_counts.h"
#include "loader/source_hint.h"
#include "process/stdout_signals.h"
#include "session/observed_run.h"
#include "session/session.h"
#include "tools/check_lines.h"
#include "tools/commands.h"
#include "tools/file_io.h"
#include "tools/profile_report.h"
#include "tools/run_source.h"

namespace decmach::tools {

// The default count and the status numbers in this text are written out by hand, so a change to
// kDefaultSteps or to a returned status must be made here too.
const CommandInfo kProfileCommand{
    "profile", "PROGRAM [--input FILE] [--steps N] [--output FILE] [--format text|json] [--annotate] [--check [--allow-self-modify]]",
    "Runs PROGRAM exactly as decmach does (the same dialogue on standard input\n"
    "and output, the same messages and status) and counts its steps. PROGRAM is\n"
    "a program text or an assembler source (.s), assembled on the fly. When the\n"
    "run ends, the report goes to standard error: the steps in all, how often\n"
    "each source line ran (each address, without the notes that asm writes),\n"
    "the hottest first, and each subroutine's calls and the steps spent in\n"
    "them, its callees included.\n"
    "\n"
    "Options:\n"
    "  --input FILE      the program's standard input (default: standard input)\n"
    "  --steps N         stop once N instructions have run (status 3); the\n"
    "                    default is 10000000, 0 means no limit\n"
    "  --output FILE     write the report to FILE instead of standard error\n"
    "  --format F        text (default) or json\n"
    "  --annotate        the source with each line's count beside it, in place\n"
    "                    of the table of lines (needs the source)\n"
    "  --check           run-time checks: a line in the report for each mistake\n"
    "                    the machine allows (running data, a Return that no\n"
    "                    Call pushed, ...)\n"
    "  --allow-self-modify  with --check: writing over code is no mistake\n"
    "  --help            show this help\n"
    "  --version         show the version\n"
    "\n"
    "Status: as decmach (0 after a Halt, 1 after a failure), 1 when the report\n"
    "could not be written, 2 for a wrong command line, 3 when stopped.\n"};

namespace {

constexpr std::uint64_t kDefaultSteps = 10'000'000;
// The run is cut into slices of this many steps, between which an ending
// signal is looked for.
constexpr std::uint64_t kSlice = std::uint64_t{1} << 20;

// The command line after parsing. An empty inputFile or outputFile means the option was not given,
// which is why an empty name is refused during parsing; steps of 0 means no limit.
struct ProfileOptions {
  std::string program;
  std::string inputFile;
  std::string outputFile;
  std::uint64_t steps = kDefaultSteps;
  bool json = false;
  bool annotate = false;
  bool check = false;
  bool allowSelfModify = false;
};

// Gathers what the report needs by reference and copies none of the counts, so one object serves
// both an interrupted run and a finished one: text() reads the counts as they stand when it is
// called. What it refers to must still be alive then.
struct Report {
  const ProfileOptions& options;
  const analysis::RunCounts& counts;
  const RunSource& program;
  const MemoryImage& loaded;
  const analysis::RunChecker* checker = nullptr;
  // Stays empty after an ordinary end. Only the text forms print it.
  std::string stopLine;

  std::string text() const {
    const ProfileInput in{counts, program.notes, loaded, program.source, checker};
    // JSON must stay a single document, so it returns before the stop line and the check lines are
    // added; profileJson puts the findings inside the document itself.
    if (options.json) return profileJson(in);
    std::string out = stopLine;
    if (options.annotate) {
      // annotatedSource gives no total of its own, while profileText starts with one, so the total
      // is added for this form only.
      out += "profile: " + std::to_string(counts.total) + (counts.total == 1 ? " step\n" : " steps\n");
      out += annotatedSource(in);
    } else {
      out += profileText(in);
    }
    if (checker != nullptr) out += checkLines(*checker, program.notes);
    return out;
  }

  // False when it could not be written.
  bool write() const {
    std::string error;
    // A failed write to standard error is told by the result alone, since messages go to that same
    // stream.
    if (options.outputFile.empty()) return writeFd(STDERR_FILENO, text());
    if (writeOutputFile(options.outputFile, text(), error)) return true;
    writeFd(STDERR_FILENO, "decmach-tools profile: cannot write " + options.outputFile + ": " + error + "\n");
    return false;
  }
};

}  // namespace

// Checks the whole command line before it opens anything, then loads the program, runs it in
// slices and writes the report. The status is the session's own unless the step limit stopped the
// run or the report could not be written.
int profileCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {"--input", "--steps", "--output", "--format"},
                                             {"--annotate", "--check", "--allow-self-modify"});
  // A value here is the final status. Only without one is there a program name in positionals[0]
  // to read.
  if (const auto done = commandPrelude(kProfileCommand, parsed, "PROGRAM")) return *done;
  ProfileOptions o;
  o.program = parsed.positionals[0];
  for (const auto& [name, value] : parsed.options) {
    if (name == "--steps") {
      unsigned long long n = 0;
      if (!parseCount(value, UINT64_MAX, n))
        return usageError(kProfileCommand, "--steps needs a count (0 for no limit), not '" + value + "'");
      o.steps = n;
    } else if (name == "--format") {
      if (value != "text" && value != "json")
        return usageError(kProfileCommand, "--format needs text or json, not '" + value + "'");
      o.json = value == "json";
    } else if (name == "--annotate") {
      o.annotate = true;
    } else if (name == "--check") {
      o.check = true;
    } else if (name == "--allow-self-modify") {
      o.allowSelfModify = true;
    } else if (value.empty()) {
      // Whatever gets this far is taken for a file option, so each new flag needs its own branch
      // above.
      return usageError(kProfileCommand, name + " needs a file name");
    } else {
      (name == "--input" ? o.inputFile : o.outputFile) = value;
    }
  }
  // Report::text() returns the JSON before it looks at annotate, so without this test the option
  // would be dropped silently.
  if (o.annotate && o.json) return usageError(kProfileCommand, "--annotate goes with the text format only");
  if (o.allowSelfModify && !o.check) return usageError(kProfileCommand, "--allow-self-modify goes with --check");
  // The report is written only after the run, over the file it names, so a clash with the program
  // or its input has to be found before the run starts.
  if (!o.outputFile.empty() && (sameFile(o.outputFile, o.program) || (!o.inputFile.empty() && sameFile(o.outputFile, o.inputFile))))
    return usageError(kProfileCommand, "the output file " + o.outputFile + " is the program or its input");

  const RunSource program = openRunSource(o.program);
  if (!program.diagnostics.empty()) writeFd(STDERR_FILENO, program.diagnostics);
  // This is set for a source with errors only. A file that cannot be read passes through, and
  // session.loadFile below deals with it.
  if (program.failed) return kStatusFailed;
  // For a program text the source is also empty when the file its notes name no longer assembles
  // to the same memory, because the counts would then stand beside the wrong lines.
  if (o.annotate && program.source.empty())
    return usageError(kProfileCommand, "--annotate needs the source: give the .s file, or keep it beside " + o.program);

  int inputFd = STDIN_FILENO;
  if (!o.inputFile.empty()) {
    inputFd = ::open(o.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) {
      writeFd(STDERR_FILENO, "decmach-tools profile: cannot read " + o.inputFile + ": " + std::strerror(errno) + "\n");
      return kStatusFailed;
    }
  }
  // The session lives as long as the process: the signal handler may still
  // reach its output.
  static Session session(SessionInput::descriptor(inputFd), SessionOutput::descriptor(STDOUT_FILENO));
  noteEndingSignals(session.output());
  const LoadResult loadedAs = program.fromSource ? session.loadText(program.text) : session.loadFile(o.program);
  if (loadedAs == LoadResult::BadRecord) {
    // Flushed first, so that what the session has already put out comes before the hint.
    session.flush();
    writeFd(STDERR_FILENO, assembleFirstHint("decmach-tools profile", o.program));
  }
  // Copied before the first step, so the report shows the instructions as loaded even when the
  // program writes over them.
  static const MemoryImage loaded = session.machine().memory;
  // These objects are static so that the callback below, which captures nothing, can name them.
  static analysis::RunCounts counts;
  static analysis::CountingObserver counter(session.machine(), counts);
  static analysis::RunChecker checker(session.machine(), program.notes, {.selfModify = !o.allowSelfModify});
  static analysis::DirectPair countedAndChecked(counter, checker);
  // The checker is constructed in any case, but a null pointer here keeps its findings out of the
  // report when --check was not given.
  static Report report{o, counts, program, loaded, o.check ? &checker : nullptr, {}};
  // A signal while the program waits for input: the report of the steps so
  // far, then the end the signal asks for.
  session.onInputInterrupted([] {
    const int sig = endingSignalReceived();
    if (sig == 0) return;
    // The order matters: the program's output goes first, then the counts are finished, then the
    // report is written, and endBySignal comes last.
    session.flush();
    counter.finish();
    report.stopLine = "profile: interrupted\n";
    report.write();
    endBySignal(sig);
  });

  bool stopped = false;
  if (loadedAs == LoadResult::Loaded) {
    std::uint64_t left = o.steps == 0 ? Session::kNoBudget : o.steps;
    for (;;) {
      // With the default limit, nine slices of 1048576 steps make 9437184, and the tenth is cut to
      // the remaining 562816.
      const std::uint64_t slice = std::min(left, kSlice);
      const std::uint64_t before = session.steps();
      // The observers' calls are made directly (their cost is measured in bench/).
      const Stop stop = o.check ? session.runObservedBy(countedAndChecked, slice) : session.runObservedBy(counter, slice);
      if (stop != Stop::BudgetUsed) break;
      // Takes off the steps that really ran, read from the session, rather than the size of the
      // slice. Without a limit, left keeps its special value.
      if (left != Session::kNoBudget) left -= session.steps() - before;
      // A program that computes without reading input never reaches the callback above, so the
      // signal is also looked for after each slice.
      if (const int sig = endingSignalReceived(); sig != 0) {
        session.flush();
        counter.finish();
        report.stopLine = "profile: interrupted\n";
        report.write();
        endBySignal(sig);
      }
      // Reached only when the last slice used its whole budget, so a program that ended by itself
      // is not reported as stopped.
      if (left == 0) {
        stopped = true;
        report.stopLine = "profile: stopped after " + std::to_string(o.steps) +
                          " steps (--steps N raises the limit, 0 lifts it)\n";
        break;
      }
    }
  }
  counter.finish();
  int status = session.exitStatus();
  if (stopped) status = kStatusStopped;
  // A program that did not load has no report. A failed write outranks the other results, even the
  // status of a stopped run.
  if (loadedAs == LoadResult::Loaded && !report.write()) status = kStatusFailed;
  return status;
}

}  // namespace decmach::tools
