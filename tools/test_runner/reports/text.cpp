// The text report: a line per run, grouped by submission with its score.
#include "tools/test_runner/check_notes.h"
#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"
#include "tools/test_runner/reports/encode.h"

namespace decmach::tools {

namespace {

std::string counts(const Tally& t) {
  return std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed";
}

// `text`'s lines after the first indented by `indent`.
std::string indented(std::string_view text, std::string_view indent) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // A line end that closes the text gets no indent, so what is appended next starts at its own
    // column: "a\nb\n" indented by two spaces gives "a\n  b\n".
    if (text[i] == '\n' && i + 1 < text.size()) out += indent;
  }
  return out;
}

// Gathers its lines in `text` until TextReport::take() moves them into the report, so filling a
// group never touches the report's output.
class TextGroup : public ReportGroup {
 public:
  explicit TextGroup(bool grading) : grading_(grading) {}
  void begin(std::string_view name) override {
    if (grading_) text += "submission " + printableName(name) + "\n";
  }
  void entry(const ReportEntry& e) override {
    // Nothing resets problemShown_, neither begin() nor take(), so the reason appears once in a
    // group's lifetime, before the first such entry's own line.
    if (e.run.programProblem && !problemShown_) {
      problemShown_ = true;
      text += (grading_ ? "  " : "") + indented("not gradable: " + printableDetail(e.run.detail) + "\n", "    ");
    }
    const std::string line = formatResult(e, e.visibility != Visibility::Visible);
    // indented() leaves the first line alone, so its two spaces are added here.
    text += grading_ ? "  " + indented(line, "  ") : line;
    if (e.checks != nullptr) text += checkNotes(*e.checks);
  }
  void end(std::string_view name, const Tally& t, std::string_view problem) override {
    if (grading_)
      text += printableName(name) + ": " + scoreText(t.score) + " of " + std::to_string(t.maxScore) + " points, " +
              counts(t) + (problem.empty() ? "" : " (not gradable)") + "\n";
  }

  std::string text;

 private:
  const bool grading_;
  bool problemShown_ = false;
};

class TextReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t, bool grading) override { grading_ = grading; }
  void skipped(const std::vector<Skipped>& entries) override {
    for (const Skipped& s : entries) out_ += "skipped " + printableName(s.name) + ": " + s.reason + "\n";
  }
  // The group copies grading_ when it is made, so begin() must have run before this.
  std::unique_ptr<ReportGroup> group() const override { return std::make_unique<TextGroup>(grading_); }
  // Only add() counts a submission; a group emptied by take() along the way and added at the end
  // still counts once.
  void add(ReportGroup& group) override {
    take(group);
    ++submissions_;
  }
  void take(ReportGroup& group) override {
    // The cast is unchecked: the group must be one that group() made. Clearing its text keeps a
    // later take() from writing the same lines again.
    std::string& text = static_cast<TextGroup&>(group).text;
    out_ += text;
    text.clear();
  }
  void end(const Tally& total) override {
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
