// The report of a run of `test`, in one of four formats, written as the
// results come in (in order): text for people, JSON for scripts and
// autograding platforms, JUnit XML for CI test reports, and TAP.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/test_runner/run_case.h"

namespace decmach::tools {

enum class ReportFormat { Text, Json, Junit, Tap };

std::optional<ReportFormat> reportFormatNamed(std::string_view name);

// One run: a test against a submission (whose name is empty when the tests
// run their own programs).
struct ReportEntry {
  std::string_view submission;
  std::string_view test;
  const CaseRun& run;
  std::uint64_t points;  // what passing it is worth
};

struct Tally {
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t score = 0;
  std::uint64_t maxScore = 0;
  void add(const ReportEntry& entry);
  void add(const Tally& other);
};

// "ok", "fail", "timeout" or "error" (a malformed case).
std::string_view statusWord(CaseOutcome outcome);

// The report text goes to `out`, which the caller empties when it has
// written it out. Between begin and end come groups of entries, one per
// submission (a single group with an empty name when the tests run their
// own programs).
class Report {
 public:
  explicit Report(std::string& out) : out_(out) {}
  virtual ~Report() = default;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  virtual void begin(std::uint64_t runs, bool grading) = 0;
  virtual void beginSubmission(std::string_view name) = 0;
  virtual void entry(const ReportEntry& entry) = 0;
  virtual void endSubmission(std::string_view name, const Tally& tally) = 0;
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

}  // namespace decmach::tools
