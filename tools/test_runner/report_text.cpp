// The text report: a line per run, grouped by submission with its score.
#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"

namespace decmach::tools {

namespace {

// Shared by the submission lines and the last line, so both word the counts alike.
std::string counts(const Tally& t) {
  return std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed";
}

// begin must come first, as its grading flag decides between a flat list and one grouped by
// submission.
class TextReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t, bool grading) override { grading_ = grading; }
  void beginSubmission(std::string_view name) override {
    if (grading_) out_ += "submission " + printableName(name) + "\n";
  }
  void entry(const ReportEntry& e) override {
    const std::string line = formatResult(e.test, e.run);
    if (!grading_) {
      out_ += line;
      return;
    }
    // Indented under the submission.
    out_ += "  ";
    // A failed run may take several lines. Each gets two more spaces, so later lines of a detail
    // stand six in; none follow the last line feed, where they would shift whatever is written
    // next.
    for (std::size_t i = 0; i < line.size(); ++i) {
      out_ += line[i];
      if (line[i] == '\n' && i + 1 < line.size()) out_ += "  ";
    }
  }
  void endSubmission(std::string_view name, const Tally& t) override {
    ++submissions_;
    if (grading_)
      out_ += printableName(name) + ": " + std::to_string(t.score) + " of " + std::to_string(t.maxScore) +
              " points, " + counts(t) + "\n";
  }
  void end(const Tally& total) override {
    // The number of submissions is counted here because a Tally does not hold it.
    out_ += counts(total);
    if (grading_) out_ += " in " + std::to_string(submissions_) + (submissions_ == 1 ? " submission" : " submissions");
    out_ += "\n";
  }

 private:
  bool grading_ = false;
  std::uint64_t submissions_ = 0;
};

}  // namespace

std::unique_ptr<Report> makeTextReport(std::string& out) { return std::make_unique<TextReport>(out); }

}  // namespace decmach::tools
