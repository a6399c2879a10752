// The TAP report (version 13): the plan, a line per run, and for each run
// that did not pass a YAML block with its status, steps and detail.
#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"

namespace decmach::tools {

namespace {

// A test line's description: '#' would start a directive.
std::string description(std::string_view text) {
  // A name `a#b` becomes `a\#b`; backslashes of the name itself were already doubled by
  // printableName.
  std::string out;
  for (char c : text) {
    if (c == '#') out += '\\';
    out += c;
  }
  return out;
}

// Test numbers run on across submissions, since one plan covers the whole report. The submission's
// name goes before the test's to keep equal test names apart.
class TapReport : public Report {
 public:
  using Report::Report;
  // The plan is written first, so `runs` must equal the number of entry calls to come, or a TAP
  // reader will find the report at odds with its plan.
  void begin(std::uint64_t runs, bool) override { out_ += "TAP version 13\n1.." + std::to_string(runs) + "\n"; }
  void beginSubmission(std::string_view name) override {
    prefix_ = name.empty() ? "" : printableName(name) + ": ";
    if (!name.empty()) out_ += "# submission " + printableName(name) + "\n";
  }
  void entry(const ReportEntry& e) override {
    const bool passed = e.run.outcome == CaseOutcome::Passed;
    out_ += (passed ? "ok " : "not ok ") + std::to_string(++number_) + " - " +
            description(prefix_ + printableName(e.test)) + "\n";
    if (passed) return;
    out_ += "  ---\n  status: " + std::string(statusWord(e.run.outcome)) + "\n  steps: " +
            std::to_string(e.run.steps) + "\n  message: |-\n";
    const std::string detail = printableDetail(e.run.detail);
    std::string_view rest = detail;
    // The `|-` above opens a literal block: its lines need no quoting but must stand deeper than
    // `message`, hence four spaces before each. An empty detail still gives one line.
    while (true) {
      const std::size_t end = rest.find('\n');
      out_ += "    ";
      out_ += rest.substr(0, end);
      out_ += '\n';
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    out_ += "  ...\n";
  }
  void endSubmission(std::string_view name, const Tally& t) override {
    // Scores go in lines starting with `#`, which TAP readers take as comments.
    if (!name.empty())
      out_ += "# " + printableName(name) + ": " + std::to_string(t.score) + " of " + std::to_string(t.maxScore) +
              " points\n";
  }
  void end(const Tally& t) override {
    out_ += "# " + std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed\n";
  }

 private:
  std::string prefix_;
  std::uint64_t number_ = 0;
};

}  // namespace

std::unique_ptr<Report> makeTapReport(std::string& out) { return std::make_unique<TapReport>(out); }

}  // namespace decmach::tools
