#include "tools/test_runner/test_driver.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "process/usable_cores.h"
#include "tools/file_io.h"
#include "tools/test_runner/case_files.h"
#include "tools/test_runner/coverage.h"
#include "tools/test_runner/escape.h"
#include "tools/test_runner/reproduce.h"
#include "tools/test_runner/run_case.h"
#include "tools/test_runner/test_plan.h"

namespace decmach::tools {

namespace fs = std::filesystem;

namespace {

// A job that throws (no memory left to read or assemble a program, say) is a
// malformed case, never the end of the process.
CaseRun failedJob(const std::string& why, const CaseRun*) {
  return {CaseOutcome::Malformed, 0, "malformed case: " + why, ""};
}
Recording failedJob(const std::string& why, const Recording*) {
  return {failedJob(why, static_cast<const CaseRun*>(nullptr)), "", 0};
}

template <typename Result, typename Job>
Result guarded(const Job& job, std::size_t i) {
  try {
    return job(i);
  } catch (const std::bad_alloc&) {
    return failedJob("out of memory", static_cast<const Result*>(nullptr));
  } catch (const std::exception& e) {
    return failedJob(e.what(), static_cast<const Result*>(nullptr));
  }
}

// One per core the process may run on by default.
unsigned threadCount(unsigned jobs) { return jobs != 0 ? jobs : usableCores(); }

ProgramFiles ownProgram(const TestSpec& test) {
  if (test.programDir.empty()) return {};
  return {test.programDir / "program.txt", test.programDir / "program.s"};
}

// How the coverage summary names a test folder's own program.
std::string programName(const TestSpec& test) {
  const ProgramFiles files = ownProgram(test);
  std::error_code ec;
  return (std::filesystem::exists(files.source, ec) ? files.source : files.text).string();
}

// The programs and tests of a run, and which program each run uses.
struct Pairs {
  std::vector<Submission> submissions;  // one unnamed entry when the tests bring their programs
  std::vector<TestSpec> tests;
  std::vector<Skipped> skipped;         // entries of the submissions folder that are no programs
  bool grading = false;

  std::size_t count() const { return submissions.size() * tests.size(); }
  const Submission& submissionOf(std::size_t i) const { return submissions[i / tests.size()]; }
  const TestSpec& testOf(std::size_t i) const { return tests[i % tests.size()]; }
};

bool plan(const TestOptions& o, Pairs& p, std::string& usage, std::vector<std::string>& settingsProblems) {
  p.grading = grading(o);
  p.tests = collectTests(o.paths, &settingsProblems);
  if (!p.grading) {
    p.submissions.push_back({});
    p.tests = shardOf(std::move(p.tests), o.shard, o.shards);
    return true;
  }
  for (const std::string& program : o.programs) p.submissions.push_back(decmach::tools::submissionOf(program));
  if (!o.submissionsFolder.empty() &&
      !listSubmissions(o.submissionsFolder, p.submissions, p.skipped, usage, threadCount(o.jobs), o.startThread))
    return false;
  p.submissions = shardOf(std::move(p.submissions), o.shard, o.shards);
  return true;
}

// The program a run uses, made ready once for the runs that follow with the
// same one (a worker's runs mostly come in order).
class ProgramCache {
 public:
  const PreparedProgram& get(const ProgramFiles& files, std::uint64_t sizeLimit, bool mustLoad = false) {
    if (!ready_ || files.text != files_.text || files.source != files_.source || sizeLimit != limit_) {
      program_ = prepareProgram(files, sizeLimit, mustLoad);
      files_ = files;
      limit_ = sizeLimit;
      ready_ = true;
    }
    return program_;
  }

 private:
  bool ready_ = false;
  ProgramFiles files_;
  std::uint64_t limit_ = 0;
  PreparedProgram program_;
};

// The program of run i; a submission that is no program gets `scratch`,
// made only then.
const PreparedProgram& programFor(const Pairs& p, std::size_t i, const RunLimits& limits, ProgramCache& cache,
                                  std::optional<PreparedProgram>& scratch) {
  const Submission& s = p.submissionOf(i);
  if (!s.problem.empty()) {
    scratch.emplace().problem = s.problem;
    return *scratch;
  }
  return cache.get(p.grading ? s.files : ownProgram(p.testOf(i)), limits.inputLimit, p.grading);
}

// Each worker thread keeps its own cache; the pool's jobs find theirs by thread.
class Caches {
 public:
  ProgramCache& mine() {
    std::lock_guard lock(mutex_);
    return caches_[std::this_thread::get_id()];
  }

 private:
  std::mutex mutex_;
  std::map<std::thread::id, ProgramCache> caches_;
};

// The files of shared tests, read once for all submissions when they are
// small (larger ones are read again for each run, so memory stays bounded).
class TestFileCache {
 public:
  static constexpr std::size_t kMostBytes = 1 << 20;
  explicit TestFileCache(std::size_t tests) : entries_(std::make_unique<Entry[]>(tests)) {}

  // The test's data, or nothing with `problem` set.
  std::optional<TestData> get(std::size_t test, const TestFiles& files, const RunLimits& limits,
                              std::string& problem) {
    Entry& e = entries_[test];
    // Nothing may leave the call_once by an exception: that unwinds through
    // the C library, which may have no memory left to do it.
    std::call_once(e.once, [&]() noexcept {
      try {
        e.data = readTest(files, limits, true, e.problem);
        e.kept = !e.data || e.data->input.size() + e.data->expected.size() <= kMostBytes;
      } catch (const std::exception&) {
        e.data.reset();
        e.kept = false;  // read for each run instead
      }
      if (!e.kept) e.data.reset();
    });
    if (!e.kept) return readTest(files, limits, true, problem);
    problem = e.problem;
    return e.data;
  }

 private:
  struct Entry {
    std::once_flag once;
    std::optional<TestData> data;
    std::string problem;
    bool kept = false;
  };
  std::unique_ptr<Entry[]> entries_;
};

// What a run earned: all its points when it passed, with partial credit by
// lines a share for the lines it matched, nothing otherwise.
double scoreOf(const CaseRun& run, const RunLimits& limits) {
  if (run.outcome == CaseOutcome::Passed) return static_cast<double>(limits.points);
  if (limits.partial != Partial::Lines || run.linesTotal == 0 || run.outcome == CaseOutcome::Malformed) return 0;
  return static_cast<double>(limits.points) * static_cast<double>(run.linesMatched) /
         static_cast<double>(run.linesTotal);
}

// The file the debugger opens for a program: its source when it has one.
fs::path debuggedProgram(const ProgramFiles& files) {
  if (!files.source.empty() && nameExists(files.source)) return files.source;
  return files.text;
}

// One submission's group of the report, filled as its runs come in order,
// on whichever thread grades it.
class GroupFiller {
 public:
  GroupFiller(const TestOptions& o, const Pairs& p, const Report& report,
              std::vector<std::vector<std::string>>& checks)
      : o_(o), p_(p), report_(report), checks_(checks) {}

  void begin(std::size_t submission) {
    submission_ = &p_.submissions[submission];
    group_ = report_.group();
    group_->begin(submission_->name);
    tally_ = {};
    cannotRun_.clear();
  }
  // Run i, of this submission.
  void add(std::size_t i, const CaseRun& run) {
    const Submission& s = *submission_;
    const TestSpec& test = p_.testOf(i);
    if (run.programProblem && cannotRun_.empty()) cannotRun_ = run.detail;
    const RunLimits limits = o_.limits.with(test.settings);
    ReportEntry entry{s.name, test.name, run, limits.points};
    entry.number = i + 1;
    entry.visibility = limits.visibility;
    entry.hideExpected = limits.hideExpected;
    entry.partialLines = limits.partial == Partial::Lines && !run.programProblem;
    entry.score = scoreOf(run, limits);
    if (run.outcome == CaseOutcome::Failed || run.outcome == CaseOutcome::TimedOut) {
      const fs::path programPath = debuggedProgram(p_.grading ? s.files : ownProgram(test));
      entry.reproduce = reproduceLine(programPath, test.files.input, run);
      if (!o_.playgroundUrl.empty()) entry.shareLink = shareLink(o_.playgroundUrl, programPath, test.files.input);
    }
    if (!checks_.empty()) entry.checks = &checks_[i];
    tally_.add(entry);
    group_->entry(entry);
    if (!checks_.empty()) std::vector<std::string>().swap(checks_[i]);
  }
  ReportGroup& group() { return *group_; }
  // The filled group and its tally.
  std::unique_ptr<ReportGroup> end(Tally& tally) {
    group_->end(submission_->name, tally_, cannotRun_);
    tally = tally_;
    return std::move(group_);
  }

 private:
  const TestOptions& o_;
  const Pairs& p_;
  const Report& report_;
  std::vector<std::vector<std::string>>& checks_;
  const Submission* submission_ = nullptr;
  std::unique_ptr<ReportGroup> group_;
  Tally tally_;
  std::string cannotRun_;  // why the submission cannot run, when it cannot
};

// A submission graded whole: its group of the report, filled.
struct GradedSubmission {
  std::unique_ptr<ReportGroup> group;
  Tally tally;
};

int compare(const TestOptions& o, const Pairs& p, const std::function<bool(std::string_view)>& write) {
  std::string out;
  bool written = true;
  const std::function<void()> send = [&] {
    if (!out.empty()) written = write(out) && written;
    out.clear();
  };
  const std::unique_ptr<Report> report = makeReport(o.format, out);
  report->shard(o.shard, o.shards);
  report->begin(p.count(), p.grading);
  report->skipped(p.skipped);
  Tally total;
  Caches caches;
  TestFileCache testFiles(p.tests.size());
  const bool shared = p.submissions.size() > 1;  // each test runs more than once
  // With coverage, each run counts into a slot of its own, added to its
  // program's counts (and freed) as the results come in order.
  Coverage coverage;
  std::vector<std::unique_ptr<analysis::RunCounts>> counts(o.coverageFile.empty() ? 0 : p.count());
  // With --check, each run's findings, shown below its line.
  std::vector<std::vector<std::string>> checks(o.check ? p.count() : 0);
  // The tests that ran long for a program: compiled from the start for the
  // next ones. Any thread may set one; it changes only when a run's code is
  // compiled, never how the run ends.
  const std::unique_ptr<std::atomic<bool>[]> longTests = std::make_unique<std::atomic<bool>[]>(p.tests.size());
  const auto watchingOf = [&](std::size_t i) {
    CaseWatching watching;
    watching.knownLong = longTests[i % p.tests.size()].load(std::memory_order_relaxed);
    if (!counts.empty()) {
      counts[i] = std::make_unique<analysis::RunCounts>();
      watching.counts = counts[i].get();
    }
    if (!checks.empty()) {
      checks[i].clear();
      watching.checks = &checks[i];
      watching.checkSettings.selfModify = !o.allowSelfModify;
    }
    return watching;
  };
  // Run i with the worker's cache of programs (found once per worker's job).
  const auto runOne = [&](std::size_t i, ProgramCache*& cache) {
    const TestSpec& test = p.testOf(i);
    if (!test.problem.empty()) return CaseRun{CaseOutcome::Malformed, 0, "malformed case: " + test.problem, ""};
    const RunLimits limits = o.limits.with(test.settings);
    std::optional<PreparedProgram> scratch;
    if (cache == nullptr) cache = &caches.mine();
    const PreparedProgram& program = programFor(p, i, limits, *cache, scratch);
    // A submission that cannot run is one problem, not one per test.
    if (p.grading && !program.problem.empty()) {
      CaseRun run{CaseOutcome::Malformed, 0, program.problem, ""};
      run.programProblem = true;
      return run;
    }
    if (!shared || !program.problem.empty()) return runTest(program, test.files, limits, watchingOf(i));
    std::string problem;
    std::optional<TestData> data = testFiles.get(i % p.tests.size(), test.files, limits, problem);
    if (!data) return CaseRun{CaseOutcome::Malformed, 0, "malformed case: " + problem, ""};
    return runTest(program, std::move(*data), limits, watchingOf(i));
  };
  const auto work = [&](std::size_t i, ProgramCache*& cache) {
    const auto start = std::chrono::steady_clock::now();
    CaseRun run = guarded<CaseRun>([&](std::size_t j) { return runOne(j, cache); }, i);
    if (run.steps > kWatchedFirst) longTests[i % p.tests.size()].store(true, std::memory_order_relaxed);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
  };
  const auto addCoverage = [&](std::size_t i) {
    const Submission& s = p.submissionOf(i);
    if (!counts.empty() && counts[i] && s.problem.empty()) {
      const TestSpec& test = p.testOf(i);
      coverage.add(p.grading ? s.files : ownProgram(test), p.grading ? s.name : programName(test), *counts[i]);
      counts[i].reset();
    }
  };
  const std::size_t tests = p.tests.size();
  const unsigned threads = threadCount(o.jobs);
  if (p.count() > 0 && p.submissions.size() >= 4 * std::size_t{threads}) {
    // Enough submissions to go round: a worker grades a whole one, its
    // program made ready once, and fills its group of the report; what is
    // left to do in order is adding the groups.
    const std::function<GradedSubmission(std::size_t)> grade = [&](std::size_t s) {
      GroupFiller filler(o, p, *report, checks);
      filler.begin(s);
      ProgramCache* cache = nullptr;
      for (std::size_t i = s * tests; i < (s + 1) * tests; ++i) filler.add(i, work(i, cache));
      GradedSubmission graded;
      graded.group = filler.end(graded.tally);
      return graded;
    };
    const std::function<void(std::size_t, GradedSubmission&)> deliver = [&](std::size_t s, GradedSubmission& g) {
      for (std::size_t i = s * tests; i < (s + 1) * tests; ++i) addCoverage(i);
      report->add(*g.group);
      total.add(g.tally);
      g.group.reset();
    };
    // As many runs wait, done, as when the runs are the jobs.
    const std::size_t ahead = std::max<std::size_t>(2 * std::size_t{threads}, kResultsAhead / tests);
    runInOrder<GradedSubmission>(p.submissions.size(), threads, grade, deliver, send, 1, o.startThread, ahead);
  } else if (p.count() > 0) {
    // Few submissions: the runs are the jobs, so that the tests of one are
    // shared out; the groups are filled in order as their results come.
    GroupFiller filler(o, p, *report, checks);
    const std::function<CaseRun(std::size_t)> job = [&](std::size_t i) {
      ProgramCache* cache = nullptr;
      return work(i, cache);
    };
    const std::function<void(std::size_t, CaseRun&)> deliver = [&](std::size_t i, CaseRun& run) {
      if (i % tests == 0) filler.begin(i / tests);
      addCoverage(i);
      filler.add(i, run);
      report->take(filler.group());
      if ((i + 1) % tests == 0) {
        Tally tally;
        const std::unique_ptr<ReportGroup> group = filler.end(tally);
        report->add(*group);
        total.add(tally);
      }
    };
    runInOrder<CaseRun>(p.count(), threads, job, deliver, send, 1, o.startThread);
  }
  report->end(total);
  bool covered = true;
  if (!o.coverageFile.empty()) {
    if (o.format == ReportFormat::Text) out += coverage.summary();
    std::string problem;
    if (!writeOutputFile(o.coverageFile, coverage.tracefile(), problem)) {
      covered = false;
      if (o.format == ReportFormat::Text) out += "coverage: cannot write " + printableName(o.coverageFile) + ": " + problem + "\n";
    }
  }
  send();
  return total.failed == 0 && written && covered ? 0 : 1;
}

// The files a recording writes: the expected output, and the status unless
// it is 0 and none was there.
bool saveRecording(const TestFiles& files, const Recording& r, std::string& problem) {
  // A FIFO or a device in their place would take the bytes elsewhere, or block.
  for (const fs::path* target : {&files.expected, &files.status}) {
    std::error_code ec;
    if (nameExists(*target) && !fs::is_regular_file(*target, ec)) {
      problem = target->filename().string() + " is not a regular file";
      return false;
    }
  }
  if (!writeOutputFile(files.expected.string(), r.output, problem)) {
    problem = "cannot write " + files.expected.filename().string() + ": " + problem;
    return false;
  }
  if (r.status != 0 || nameExists(files.status)) {
    if (!writeOutputFile(files.status.string(), std::to_string(r.status) + "\n", problem)) {
      problem = "cannot write " + files.status.filename().string() + ": " + problem;
      return false;
    }
  }
  return true;
}

int record(const TestOptions& o, const Pairs& p, const std::function<bool(std::string_view)>& write) {
  // Only the tests without expected output, unless --force; none when the
  // reference program is in another shard.
  std::vector<const TestSpec*> chosen;
  std::uint64_t kept = 0;
  for (const TestSpec& t : p.tests) {
    if (p.grading && p.submissions.empty()) break;
    if (t.problem.empty() && !o.force && nameExists(t.files.expected))
      ++kept;
    else
      chosen.push_back(&t);
  }
  std::string out;
  bool written = true;
  std::uint64_t recorded = 0, failed = 0;
  Caches caches;
  const auto recordOne = [&](std::size_t i) {
    const TestSpec& test = *chosen[i];
    if (!test.problem.empty()) return Recording{{CaseOutcome::Malformed, 0, "malformed case: " + test.problem, ""}, "", 0};
    const RunLimits limits = o.limits.with(test.settings);
    const ProgramFiles files = p.grading ? p.submissions.front().files : ownProgram(test);
    if (p.grading && !p.submissions.front().problem.empty())
      return Recording{{CaseOutcome::Malformed, 0, "malformed case: " + p.submissions.front().problem, ""}, "", 0};
    return recordTest(caches.mine().get(files, limits.inputLimit), test.files, limits);
  };
  const std::function<Recording(std::size_t)> work = [&](std::size_t i) { return guarded<Recording>(recordOne, i); };
  const std::function<void(std::size_t, Recording&)> deliver = [&](std::size_t i, Recording& r) {
    const TestSpec& test = *chosen[i];
    std::string problem;
    if (r.run.outcome == CaseOutcome::Passed && !saveRecording(test.files, r, problem))
      r.run = {CaseOutcome::Failed, r.run.steps, problem, ""};
    if (r.run.outcome == CaseOutcome::Passed) {
      ++recorded;
      out += "recorded " + printableName(test.name) + " (" + std::to_string(r.run.steps) + " steps, status " +
             std::to_string(r.status) + ")\n";
    } else {
      ++failed;
      out += formatResult(test.name, r.run);
    }
  };
  const std::function<void()> send = [&] {
    if (!out.empty()) written = write(out) && written;
    out.clear();
  };
  if (!chosen.empty()) runInOrder<Recording>(chosen.size(), threadCount(o.jobs), work, deliver, send, 1, o.startThread);
  out += std::to_string(recorded) + " recorded, " + std::to_string(failed) + " failed";
  if (kept > 0) out += ", " + std::to_string(kept) + " kept (they have expected output; --force replaces it)";
  out += "\n";
  written = write(out) && written;
  return failed == 0 && written ? 0 : 1;
}

}  // namespace

int runTests(const TestOptions& o, const std::function<bool(std::string_view)>& write, std::string& usage,
             std::string* refused) {
  if (o.record && (o.programs.size() > 1 || !o.submissionsFolder.empty())) {
    usage = "--record runs one reference program: give at most one --program and no --submissions";
    return 2;
  }
  Pairs p;
  std::vector<std::string> settingsProblems;
  if (!plan(o, p, usage, settingsProblems)) return 2;
  if (!settingsProblems.empty()) {
    std::string text;
    for (const std::string& line : settingsProblems) text += printableName(line) + "\n";
    text += "nothing was run: the settings must be right first (--validate lists every problem)\n";
    (refused != nullptr ? *refused : usage) = text;
    return 2;
  }
  if (!o.record && onePerRun(o.format) && p.grading && p.submissions.size() != 1) {
    usage = "this format grades one submission per run, not " + std::to_string(p.submissions.size());
    return 2;
  }
  return o.record ? record(o, p, write) : compare(o, p, write);
}

}  // namespace decmach::tools
