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
  std::uint64_t number = 0;  // the run's place among the report's runs, from 1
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

// One submission's part of a report: its entries and what sums them up,
// made apart from the report (on any thread) and then added to it.
class ReportGroup {
 public:
  ReportGroup() = default;
  virtual ~ReportGroup() = default;
  ReportGroup(const ReportGroup&) = delete;
  ReportGroup& operator=(const ReportGroup&) = delete;

  virtual void begin(std::string_view name) = 0;
  virtual void entry(const ReportEntry& entry) = 0;
  // `problem` is set when the submission's program cannot be run (it does
  // not assemble or load), the message whole.
  virtual void end(std::string_view name, const Tally& tally, std::string_view problem) = 0;
};

// The report text goes to `out`, which the caller empties when it has
// written it out. Between begin and end come the groups, one per
// submission (a single group with an empty name when the tests run their
// own programs), each added in order once it is filled.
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
  // A group to fill, once begin and skipped are done: it reads nothing of
  // the report that changes later, so groups may be made and filled on
  // several threads at once while the report takes those before them.
  virtual std::unique_ptr<ReportGroup> group() const = 0;
  // Takes a filled group from group(): the submissions' groups in order.
  virtual void add(ReportGroup& group) = 0;
  // Takes what the group being filled next has ready so far, in the
  // formats written as the runs come (add then takes the rest).
  virtual void take(ReportGroup&) {}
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
