// The JUnit XML report: a testsuite per submission (and one of skipped cases
// for the entries that are no programs), a testcase per test with its time, a failure (fail, timeout) or an error (a malformed case, a
// program that cannot run: its reason once, on its first test) with the
// detail. The totals come first, on <testsuites>, so the report is written
// at the end.
#include <cstdio>

#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"
#include "tools/test_runner/reports/encode.h"

namespace decmach::tools {

namespace {

constexpr std::string_view kName = "decmach-tools test";

std::string seconds(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6f", s);
  return buffer;
}

// A class name as CI systems split it (at dots, into package and class):
// the submission without its extension, other dots as underscores.
std::string className(std::string_view name) {
  std::string out(name);
  const std::size_t slash = out.rfind('/');
  const std::size_t dot = out.rfind('.');
  if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) out.resize(dot);
  for (char& c : out)
    if (c == '.') c = '_';
  return out;
}

class JunitGroup : public ReportGroup {
 public:
  void begin(std::string_view name) override {
    suite_ = name.empty() ? std::string(kName) : printableName(name);
    classname_ = name.empty() ? std::string(kName) : className(printableName(name));
  }
  void entry(const ReportEntry& e) override {
    cases_ += "    <testcase name=\"" + xmlText(printableName(e.test)) + "\" classname=\"" + xmlText(classname_) +
              "\" time=\"" + seconds(e.run.seconds) + "\">\n";
    if (e.run.outcome != CaseOutcome::Passed) {
      std::string detail;
      if (e.run.programProblem && !problemShown_) {
        problemShown_ = true;
        detail = "not gradable: " + printableDetail(e.run.detail);
      } else {
        detail = feedback(e, e.visibility != Visibility::Visible);
      }
      const bool error = e.run.outcome == CaseOutcome::Malformed;
      if (error) ++errors;
      const std::string element = error ? "error" : "failure";
      cases_ += "      <" + element + " type=\"" + std::string(statusWord(e.run.outcome)) + "\" message=\"" +
                xmlText(feedbackSummary(detail)) + "\">" + xmlText(detail) + "</" + element + ">\n";
    }
    cases_ += "      <system-out>" + std::to_string(e.run.steps) + " steps</system-out>\n    </testcase>\n";
  }
  void end(std::string_view, const Tally& t, std::string_view) override {
    text += "  <testsuite name=\"" + xmlText(suite_) + "\" tests=\"" + std::to_string(t.passed + t.failed) +
            "\" failures=\"" + std::to_string(t.failed - errors) + "\" errors=\"" + std::to_string(errors) +
            "\" skipped=\"0\" time=\"" + seconds(t.seconds) + "\">\n";
    text += "    <properties>\n      <property name=\"score\" value=\"" + scoreText(t.score) +
            "\"/>\n      <property name=\"max_score\" value=\"" + std::to_string(t.maxScore) +
            "\"/>\n    </properties>\n";
    text += cases_;
    text += "  </testsuite>\n";
    std::string().swap(cases_);
  }

  std::string text;         // the suite
  std::uint64_t errors = 0;  // its cases that are errors

 private:
  std::string suite_, classname_, cases_;
  bool problemShown_ = false;
};

class JunitReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t, bool) override {}
  // The entries that are no programs: a suite of skipped cases, once.
  void skipped(const std::vector<Skipped>& entries) override {
    if (entries.empty()) return;
    skippedCount_ = entries.size();
    suites_ += "  <testsuite name=\"skipped entries\" tests=\"" + std::to_string(entries.size()) +
               "\" failures=\"0\" errors=\"0\" skipped=\"" + std::to_string(entries.size()) + "\" time=\"0.000000\">\n";
    for (const Skipped& e : entries)
      suites_ += "    <testcase name=\"" + xmlText(printableName(e.name)) +
                 "\" classname=\"skipped entries\" time=\"0.000000\">\n      <skipped message=\"" + xmlText(e.reason) +
                 "\"/>\n    </testcase>\n";
    suites_ += "  </testsuite>\n";
  }
  std::unique_ptr<ReportGroup> group() const override { return std::make_unique<JunitGroup>(); }
  void add(ReportGroup& group) override {
    const JunitGroup& g = static_cast<JunitGroup&>(group);
    suites_ += g.text;
    allErrors_ += g.errors;
  }
  void end(const Tally& t) override {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + std::string(kName) + "\" tests=\"" +
            std::to_string(t.passed + t.failed + skippedCount_) + "\" failures=\"" +
            std::to_string(t.failed - allErrors_) + "\" errors=\"" + std::to_string(allErrors_) + "\" skipped=\"" +
            std::to_string(skippedCount_) + "\" time=\"" + seconds(t.seconds) + "\">\n";
    out_ += suites_;
    out_ += "</testsuites>\n";
    suites_.clear();
  }

 private:
  std::string suites_;
  std::uint64_t allErrors_ = 0, skippedCount_ = 0;
};

}  // namespace

std::unique_ptr<Report> makeJunitReport(std::string& out) { return std::make_unique<JunitReport>(out); }

}  // namespace decmach::tools
