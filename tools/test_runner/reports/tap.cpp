// The TAP report (version 13): the plan, a line per run, and for each run
// that did not pass a YAML block with its status, steps and message, in the
// subset of YAML that the standard harness reads (one-line double-quoted
// strings). A submission that cannot run has its reason once, as its first
// failure's message.
#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"
#include "tools/test_runner/reports/encode.h"

namespace decmach::tools {

namespace {

// A test line's description: '#' would start a directive.
std::string description(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '#') out += '\\';
    out += c;
  }
  return out;
}

class TapReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t runs, bool) override { out_ += "TAP version 13\n1.." + std::to_string(runs) + "\n"; }
  void skipped(const std::vector<Skipped>& entries) override {
    for (const Skipped& s : entries) out_ += "# skipped " + printableName(s.name) + ": " + s.reason + "\n";
  }
  void beginSubmission(std::string_view name) override {
    prefix_ = name.empty() ? "" : printableName(name) + ": ";
    problemShown_ = false;
    if (!name.empty()) out_ += "# submission " + printableName(name) + "\n";
  }
  void entry(const ReportEntry& e) override {
    const bool passed = e.run.outcome == CaseOutcome::Passed;
    out_ += (passed ? "ok " : "not ok ") + std::to_string(++number_) + " - " +
            description(prefix_ + printableName(e.test)) + "\n";
    if (passed) return;
    std::string message;
    if (e.run.programProblem && !problemShown_) {
      problemShown_ = true;
      message = "not gradable: " + printableDetail(e.run.detail);
    } else {
      message = feedback(e, e.visibility != Visibility::Visible);
    }
    out_ += "  ---\n  status: " + std::string(statusWord(e.run.outcome)) + "\n  steps: " +
            std::to_string(e.run.steps) + "\n  message: " + yamlString(message) + "\n  ...\n";
  }
  void endSubmission(std::string_view name, const Tally& t, std::string_view problem) override {
    if (!name.empty())
      out_ += "# " + printableName(name) + ": " + scoreText(t.score) + " of " + std::to_string(t.maxScore) +
              " points" + (problem.empty() ? "" : " (not gradable)") + "\n";
  }
  void end(const Tally& t) override {
    out_ += "# " + std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed\n";
  }

 private:
  std::string prefix_;
  bool problemShown_ = false;
  std::uint64_t number_ = 0;
};

}  // namespace

std::unique_ptr<Report> makeTapReport(std::string& out) { return std::make_unique<TapReport>(out); }

}  // namespace decmach::tools
