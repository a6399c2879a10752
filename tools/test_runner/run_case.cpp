#include "tools/test_runner/run_case.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "analysis/observer_pair.h"
#include "assembler/assembler.h"
#include "program/address_names.h"
#include "program/open_program.h"
#include "program/run_ending.h"
#include "session/session.h"
#include "tools/test_runner/case_files.h"

namespace decmach::tools {

namespace {

CaseRun malformed(std::string why) { return {CaseOutcome::Malformed, 0, "malformed case: " + std::move(why), ""}; }

// Hands the output to the sink as it leaves the console's buffer (so no more
// than a buffer of it is ever held), remembers where the last instruction
// stood, and stops the run once the output has gone past its limit.
class CaseWatch : public RunObserver {
 public:
  CaseWatch(Session& session, LimitedOutput& sink, RunObserver* also)
      : session_(session), sink_(sink), also_(also) {}
  bool beforeStep(Word pc) override {
    drain();
    if (sink_.tooLarge()) return false;
    lastPc_ = pc;
    if (also_ != nullptr) also_->beforeStep(pc);
    return true;
  }
  void afterStep(Word at, Word acc, Word sp) override {
    if (also_ != nullptr) also_->afterStep(at, acc, sp);
  }
  void drain() {
    MemoryOutput& memory = session_.memoryOutput();
    if (memory.text().empty()) return;
    const std::string bytes = memory.take();
    sink_.write(bytes.data(), bytes.size());
  }
  // The address of the last instruction that ran: the one that faulted, when
  // the run ended in a fault.
  Word lastPc() const { return lastPc_; }

 private:
  Session& session_;
  LimitedOutput& sink_;
  RunObserver* also_;  // what else looks at each step
  Word lastPc_ = 0;
};

// The most bytes one instruction writes: PrintString's string of up to 899
// characters (a fault's message is shorter).
constexpr std::uint64_t kMostOutputPerStep = kMemorySize;
// Closer to the output's limit than this many such steps, the watch looks at
// every step.
constexpr std::uint64_t kShortestStretch = 4096;
// The output of a stretch is held until it ends: at most this many steps, so
// that it stays within kMostOutputPerStep times that (59 MB, 8 for strings of
// 790 characters every 6 steps).
constexpr std::uint64_t kLongestStretch = std::uint64_t{1} << 16;

// Runs the case within `budget` steps. With nothing else to look at each
// step, the watch matters only near the output's limit: until then the
// session's budget runs (compiled code) go in stretches too short to take the
// output past it, the output drained after each, which ends exactly as the
// watch would have. The first `watchedFirst` steps are watched all the same.
Stop runCase(Session& session, CaseWatch& watch, const LimitedOutput& sink, std::uint64_t budget, bool watchAll,
             std::uint64_t watchedFirst) {
  if (watchAll || budget <= watchedFirst) return session.run(watch, budget);
  const std::uint64_t start = session.steps();
  if (watchedFirst > 0) {
    const Stop first = session.run(watch, watchedFirst);
    if (first != Stop::BudgetUsed) return first;
  }
  std::uint64_t left = budget - (session.steps() - start);
  for (;;) {
    const std::uint64_t written =
        sink.size() + session.memoryOutput().text().size() + session.output().pending().size();
    const std::uint64_t room = sink.limit() > written ? sink.limit() - written : 0;
    const std::uint64_t stretch = std::min({left, room / kMostOutputPerStep, kLongestStretch});
    if (stretch < kShortestStretch && stretch < left) return session.run(watch, left);
    // A stretch short of the budget may end a few steps early (where a
    // straight line of compiled code does not fit); the last ends exactly.
    const std::uint64_t before = session.steps();
    Stop stop = stretch < left ? session.runUpTo(stretch) : session.run(stretch);
    if (stop == Stop::BudgetUsed && session.steps() == before) stop = session.run(stretch);
    watch.drain();
    left -= session.steps() - before;
    if (stop != Stop::BudgetUsed || left == 0) return stop;
  }
}

struct Execution {
  int status = 0;
  std::uint64_t steps = 0;
  bool timedOut = false;
  std::optional<Word> faultAt;  // where it faulted
  std::string faultWhere;       // that word, named as every tool names it
};

Execution execute(const PreparedProgram& program, std::string input, LimitedOutput& sink, std::uint64_t budget,
                  CaseWatching watching = {}) {
  // The machine, its console and both streams belong to this run alone.
  auto session = std::make_unique<Session>(SessionInput::bytes(std::move(input)), SessionOutput::memory());
  if (program.fromText)
    session->loadText(program.text);
  else
    session->machine().memory = program.memory;
  Execution e;
  std::optional<analysis::CountingObserver> counter;
  if (watching.counts != nullptr) counter.emplace(session->machine(), *watching.counts);
  std::unique_ptr<analysis::RunChecker> checker;
  if (watching.checks != nullptr)
    checker = std::make_unique<analysis::RunChecker>(session->machine(), program.notes, watching.checkSettings);
  std::optional<analysis::ObserverPair> both;
  RunObserver* also = counter ? static_cast<RunObserver*>(&*counter) : checker.get();
  if (counter && checker) also = &both.emplace(*counter, *checker);
  CaseWatch watch(*session, sink, also);
  const Stop stop = runCase(*session, watch, sink, budget, also != nullptr, watching.knownLong ? 0 : kWatchedFirst);
  session->flush();
  watch.drain();
  if (counter) counter->finish();
  if (checker)
    for (const analysis::Finding& f : checker->findings())
      watching.checks->push_back(analysis::formatFinding(f, program.notes));
  e.steps = session->steps();
  e.timedOut = stop == Stop::BudgetUsed;
  if (const auto ending = program::endingOf(*session); ending && ending->faulted) {
    e.faultAt = ending->at;
    e.faultWhere = program::describeAddress(program.notes, ending->at, &session->machine().memory);
  }
  e.status = session->exitStatus();
  return e;
}

// Where a fault was, by label and source line, when the program's notes say.
std::string faultPlace(const PreparedProgram& program, const Execution& e) {
  if (!e.faultAt || *e.faultAt < 0 || *e.faultAt >= static_cast<Word>(kMemorySize)) return "";
  if (!program.notes.hasSymbols() && !program.notes.hasLines()) return "";
  return "the fault was at " + e.faultWhere + "\n";
}

// Drops blanks and line ends at the end, then takes one to three digits, so `value` stays below
// 1000 and cannot overflow. "42\r\n" gives 42; "256", "-1" and an empty text are refused and leave
// `status` as it was.
bool parseStatus(std::string_view text, int& status) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return false;
  status = value;
  return true;
}

std::string tooLargeDetail(const LimitedOutput& sink) {
  return "output too large: more than " + std::to_string(sink.limit()) + " bytes\n";
}

std::string timeoutDetail(std::uint64_t budget) {
  return "timeout: no halt within " + std::to_string(budget) + " steps";
}

// The loader's message without its line ends.
std::string loadFailure(const program::OpenedProgram& text) {
  std::string message = text.loadMessage;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

// A program file of the test read within the limit and opened in the form
// its place names; nothing, with `problem` set, when it cannot be read.
std::optional<program::OpenedProgram> openCaseProgram(const std::filesystem::path& path, std::uint64_t limit,
                                                      program::ProgramForm form, std::string& problem) {
  auto bytes = readCaseFile(path, limit, problem);
  if (!bytes) return std::nullopt;
  program::OpenOptions options;
  options.form = form;
  return program::openProgramBytes(path.filename().string(), std::move(*bytes), options);
}

// Whether the text loads into the memory that the source assembles to; the
// reason why not otherwise.
std::string disagreement(const program::OpenedProgram& text, const program::OpenedProgram& source) {
  const std::string both = text.name + " and " + source.name + " do not agree: ";
  if (!text.ok) return both + text.name + " does not load (" + loadFailure(text) + ")";
  for (std::size_t a = 0; a < source.memory.size(); ++a) {
    if (text.memory[a] != source.memory[a])
      return both + "at address " + threeDigits(static_cast<Word>(a)) + " " + text.name + " holds " +
             std::to_string(text.memory[a]) + ", " + source.name + " assembles to " + std::to_string(source.memory[a]);
  }
  return "";
}

}  // namespace

std::optional<TestData> readTest(const TestFiles& test, const RunLimits& limits, bool needExpected,
                                 std::string& problem) {
  TestData data;
  // Asking for the name first tells a missing input, which is allowed, from one that is there but
  // cannot be read, such as a dangling symlink, which is a problem.
  if (nameExists(test.input)) {
    auto bytes = readCaseFile(test.input, limits.inputLimit, problem);
    if (!bytes) return std::nullopt;
    data.input = std::move(*bytes);
  }
  // Recording skips this part, so a test without expected output can still be recorded.
  if (needExpected) {
    if (!nameExists(test.expected)) {
      problem = "no " + test.expected.filename().string() + " file";
      return std::nullopt;
    }
    // More expected bytes than the output limit could never be written.
    auto bytes = readCaseFile(test.expected, std::min(limits.inputLimit, limits.outputLimit), problem);
    if (!bytes) return std::nullopt;
    data.expected = std::move(*bytes);
    if (nameExists(test.status)) {
      // Enough for three digits and a line end; a longer file is refused before parseStatus sees
      // it.
      auto text = readCaseFile(test.status, 64, problem);
      if (!text) return std::nullopt;
      if (!parseStatus(*text, data.status)) {
        problem = "the " + test.status.filename().string() + " file holds no exit status 0..255";
        return std::nullopt;
      }
    }
  }
  return data;
}

namespace {

// A run whose setup throws (out of memory, say) is a malformed case.
Recording asResult(CaseRun run, const Recording*) { return {std::move(run), "", 0}; }
// The pointer is never read: its type picks the overload, so guarded can build whichever result
// its body returns.
CaseRun asResult(CaseRun run, const CaseRun*) { return run; }

template <typename Body>
auto guarded(Body body) -> decltype(body()) {
  using Result = decltype(body());
  // bad_alloc is caught first because it derives from std::exception, whose handler would
  // otherwise take it.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return asResult(malformed("out of memory"), static_cast<const Result*>(nullptr));
  } catch (const std::exception& e) {
    return asResult(malformed(e.what()), static_cast<const Result*>(nullptr));
  }
}

}  // namespace

PreparedProgram prepareProgram(const ProgramFiles& files, std::uint64_t sizeLimit, bool mustLoad) {
  PreparedProgram p;
  const bool haveText = !files.text.empty() && nameExists(files.text);
  const bool haveSource = !files.source.empty() && nameExists(files.source);
  if (!haveText && !haveSource) {
    p.problem = "no program.txt or program.s";
    return p;
  }
  std::optional<program::OpenedProgram> text;
  if (haveText) {
    text = openCaseProgram(files.text, sizeLimit, program::ProgramForm::Text, p.problem);
    if (!text) return p;
    // Each run loads the text as decmach does (writing the loader's message
    // when it does not load).
    p.fromText = true;
    p.text = text->text;
    p.notes = text->ok ? text->notes : readNotes(p.text);
    if (mustLoad && !haveSource) {
      if (!text->ok) {
        const std::string message = loadFailure(*text);
        p.problem = text->name + " does not load: " + (message.empty() ? "it cannot be loaded" : message);
      }
      return p;
    }
  }
  if (!haveSource) return p;
  std::optional<program::OpenedProgram> source =
      openCaseProgram(files.source, sizeLimit, program::ProgramForm::Source, p.problem);
  if (!source) return p;
  if (!source->ok) {
    p.problem = source->name + " does not assemble\n" + source->diagnosticsText;
    return p;
  }
  if (text) {
    p.problem = disagreement(*text, *source);
    return p;
  }
  p.memory = source->memory;
  p.notes = std::move(source->notes);
  return p;
}

CaseRun runTest(const PreparedProgram& program, const TestFiles& test, const RunLimits& limits,
                CaseWatching watching) {
  return guarded([&]() -> CaseRun {
    if (!program.problem.empty()) return malformed(program.problem);
    std::string problem;
    std::optional<TestData> data = readTest(test, limits, true, problem);
    if (!data) return malformed(problem);
    return runTest(program, std::move(*data), limits, watching);
  });
}

namespace {
CaseRun outcomeOf(const PreparedProgram& program, const TestData& data, const RunLimits& limits,
                  const OutputCheck& check, const Execution& e);
}  // namespace

CaseRun runTest(const PreparedProgram& program, TestData data, const RunLimits& limits, CaseWatching watching) {
  return guarded([&]() -> CaseRun {
    if (!program.problem.empty()) return malformed(program.problem);
    const bool byLines = limits.partial == Partial::Lines;
    OutputCheck check(data.expected, limits.outputLimit, byLines);
    const std::uint64_t inputSize = data.input.size();
    std::string inputStart = data.input.substr(0, kInputKept);
    const Execution e = execute(program, std::move(data.input), check, limits.steps, watching);
    CaseRun run = outcomeOf(program, data, limits, check, e);
    if (run.outcome != CaseOutcome::Passed) {
      run.input = std::move(inputStart);
      run.inputSize = inputSize;
      if (!run.difference.empty()) run.differsAt = check.differsAt();
    }
    if (byLines) {
      const LineMatch m = matchLines(data.expected, run.outcome == CaseOutcome::Passed ? data.expected : check.kept());
      run.linesMatched = m.matched;
      run.linesTotal = m.total;
    }
    return run;
  });
}

namespace {

CaseRun outcomeOf(const PreparedProgram& program, const TestData& data, const RunLimits& limits,
                  const OutputCheck& check, const Execution& e) {
  {
    if (e.timedOut) return {CaseOutcome::TimedOut, e.steps, timeoutDetail(limits.steps), ""};
    if (check.tooLarge()) return {CaseOutcome::Failed, e.steps, tooLargeDetail(check), ""};
    const std::string difference = check.difference();
    std::string detail = difference;
    if (e.status != data.status)
      detail += "status " + std::to_string(e.status) + ", expected " + std::to_string(data.status) + "\n";
    if (!detail.empty()) detail += faultPlace(program, e);
    if (limits.maxSteps && e.steps > *limits.maxSteps)
      detail += "too slow: " + std::to_string(e.steps) + " steps, at most " + std::to_string(*limits.maxSteps) +
                " allowed\n";
    return {detail.empty() ? CaseOutcome::Passed : CaseOutcome::Failed, e.steps, detail, difference};
  }
}

}  // namespace

// Passed here means only that the run ended within its limits, whatever its status and even after
// a fault. For any other outcome the text is empty and the status 0, so look at the outcome before
// storing them.
Recording recordTest(const PreparedProgram& program, const TestFiles& test, const RunLimits& limits) {
  return guarded([&]() -> Recording {
    if (!program.problem.empty()) return {malformed(program.problem), "", 0};
    std::string problem;
    std::optional<TestData> data = readTest(test, limits, false, problem);
    if (!data) return {malformed(problem), "", 0};
    OutputRecord record(limits.outputLimit);
    const Execution e = execute(program, std::move(data->input), record, limits.steps);
    if (e.timedOut) return {{CaseOutcome::TimedOut, e.steps, timeoutDetail(limits.steps), ""}, "", 0};
    if (record.tooLarge()) return {{CaseOutcome::Failed, e.steps, tooLargeDetail(record), ""}, "", 0};
    return {{CaseOutcome::Passed, e.steps, "", ""}, record.text(), e.status};
  });
}

}  // namespace decmach::tools
