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

class TapGroup : public ReportGroup {
 public:
  void begin(std::string_view name) override {
    prefix_ = name.empty() ? "" : printableName(name) + ": ";
    if (!name.empty()) text += "# submission " + printableName(name) + "\n";
  }
  void entry(const ReportEntry& e) override {
    const bool passed = e.run.outcome == CaseOutcome::Passed;
    text += (passed ? "ok " : "not ok ") + std::to_string(e.number) + " - " +
            description(prefix_ + printableName(e.test)) + "\n";
    if (passed) return;
    std::string message;
    if (e.run.programProblem && !problemShown_) {
      problemShown_ = true;
      message = "not gradable: " + printableDetail(e.run.detail);
    } else {
      message = feedback(e, e.visibility != Visibility::Visible);
    }
    text += "  ---\n  status: " + std::string(statusWord(e.run.outcome)) + "\n  steps: " +
            std::to_string(e.run.steps) + "\n  message: " + yamlString(message) + "\n  ...\n";
  }
  void end(std::string_view name, const Tally& t, std::string_view problem) override {
    if (!name.empty())
      text += "# " + printableName(name) + ": " + scoreText(t.score) + " of " + std::to_string(t.maxScore) +
              " points" + (problem.empty() ? "" : " (not gradable)") + "\n";
  }

  std::string text;

 private:
  std::string prefix_;
  bool problemShown_ = false;
};

// The runs are numbered by their place in the report, which each entry
// brings, so groups need nothing of those before them.
class TapReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t runs, bool) override { out_ += "TAP version 13\n1.." + std::to_string(runs) + "\n"; }
  void skipped(const std::vector<Skipped>& entries) override {
    for (const Skipped& s : entries) out_ += "# skipped " + printableName(s.name) + ": " + s.reason + "\n";
  }
  std::unique_ptr<ReportGroup> group() const override { return std::make_unique<TapGroup>(); }
  void add(ReportGroup& group) override { take(group); }
  void take(ReportGroup& group) override {
    std::string& text = static_cast<TapGroup&>(group).text;
    out_ += text;
    text.clear();
  }
  void end(const Tally& t) override {
    out_ += "# " + std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed\n";
  }
};

}  // namespace

std::unique_ptr<Report> makeTapReport(std::string& out) { return std::make_unique<TapReport>(out); }

}  // namespace decmach::tools
