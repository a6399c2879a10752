// The report of a run of `test`, in one of its formats, written as the
// results come in (in order): text for people; JSON for scripts (and to
// merge the reports of shards); JUnit XML and TAP for CI; the results files
// of three grading platforms; and an HTML page for the class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/test_runner/run_case.h"
#include "tools/test_runner/settings.h"
#include "tools/test_runner/test_plan.h"

namespace decmach::tools {

enum class ReportFormat { Text, Json, Junit, Tap, Gradescope, PrairieLearn, Classroom, Html };

std::optional<ReportFormat> reportFormatNamed(std::string_view name);

// Whether the format grades one submission at a time (a platform's results file).
bool onePerRun(ReportFormat format);

// One run: a test against a submission (whose name is empty when the tests
// run their own programs).
struct ReportEntry {
  std::string_view submission;
  std::string_view test;
  const CaseRun& run;
  std::uint64_t points = 1;  // what passing it is worth
  double score = 0;          // what the run earned: the points, none, or a share with partial credit
  Visibility visibility = Visibility::Visible;
  bool hideExpected = false;
  bool partialLines = false;
  std::string reproduce{};  // the command that shows the failure in the debugger, or empty
  std::string shareLink{};  // the same on the playground, or empty
  const std::vector<std::string>* checks = nullptr;  // with --check: the findings, a line each
};

struct Tally {
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  double score = 0;
  std::uint64_t maxScore = 0;
  double seconds = 0;
  void add(const ReportEntry& entry);
  void add(const Tally& other);
};

// "ok", "fail", "timeout" or "error" (a malformed case, or a program that
// cannot run).
std::string_view statusWord(CaseOutcome outcome);

// What a report shows of a run that did not pass, as printable lines without
// a last line end: the input's start, where the output differs, the status,
// the reproduce line and the share link; only whether it failed when the
// test hides its expected output; the reason once for a program that cannot
// run (later tests of it say only that). `withheld`: the test is not visible
// in this format, which then shows no more than the outcome.
std::string feedback(const ReportEntry& entry, bool withheld = false);

// The line that sums up `feedback` (the first after the input's).
std::string feedbackSummary(std::string_view feedback);

// The report text goes to `out`, which the caller empties when it has
// written it out. Between begin and end come groups of entries, one per
// submission (a single group with an empty name when the tests run their
// own programs); `problem` at the end of a group is set when its program
// cannot be run (it does not assemble or load), the message whole.
class Report {
 public:
  explicit Report(std::string& out) : out_(out) {}
  virtual ~Report() = default;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Which of the shards this run is (before begin; 1 of 1 unless sharded).
  virtual void shard(std::size_t, std::size_t) {}
  virtual void begin(std::uint64_t runs, bool grading) = 0;
  // The entries of the submissions folder that are no programs.
  virtual void skipped(const std::vector<Skipped>&) {}
  virtual void beginSubmission(std::string_view name) = 0;
  virtual void entry(const ReportEntry& entry) = 0;
  virtual void endSubmission(std::string_view name, const Tally& tally, std::string_view problem) = 0;
  virtual void end(const Tally& total) = 0;

 protected:
  std::string& out_;
};

std::unique_ptr<Report> makeReport(ReportFormat format, std::string& out);

// The detail of a run as printable lines (control bytes and bad UTF-8
// escaped), without a last line end.
std::string printableDetail(std::string_view detail);

// The text report's line for a run: "ok NAME (12 steps)" or
// "FAIL NAME (12 steps): detail" with later lines of the detail indented.
std::string formatResult(std::string_view name, const CaseRun& run);
// The same with what `feedback` shows.
std::string formatResult(const ReportEntry& entry, bool withheld);

}  // namespace decmach::tools
