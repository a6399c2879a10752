// The JSON report: one object with a list of submissions, each in the shape
// of an autograder's results file (score, max_score, tests with name,
// score, max_score and output), plus each test's status and steps.
#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"

namespace decmach::tools {

namespace {

// A JSON string of printable text (which is valid UTF-8 with no control bytes
// but line feeds).
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(std::uint64_t n) { return std::to_string(n); }

std::string totals(const Tally& t) {
  return "\"score\": " + number(t.score) + ", \"max_score\": " + number(t.maxScore) +
         ", \"passed\": " + number(t.passed) + ", \"failed\": " + number(t.failed);
}

class JsonReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t runs, bool) override {
    out_ += "{\"format\": \"decmach-test-report\", \"version\": 1, \"runs\": " + number(runs) +
            ",\n \"submissions\": [";
  }
  void beginSubmission(std::string_view name) override {
    out_ += firstSubmission_ ? "\n" : ",\n";
    firstSubmission_ = false;
    firstTest_ = true;
    out_ += "  {\"name\": " + jsonString(printableName(name)) + ", \"tests\": [";
  }
  void entry(const ReportEntry& e) override {
    out_ += firstTest_ ? "\n" : ",\n";
    firstTest_ = false;
    const bool passed = e.run.outcome == CaseOutcome::Passed;
    out_ += "    {\"name\": " + jsonString(printableName(e.test)) + ", \"status\": \"" +
            std::string(statusWord(e.run.outcome)) + "\", \"steps\": " + number(e.run.steps) +
            ", \"score\": " + number(passed ? e.points : 0) + ", \"max_score\": " + number(e.points) +
            ", \"output\": " + jsonString(printableDetail(e.run.detail)) + ", \"difference\": " +
            (e.run.difference.empty() ? std::string("null") : jsonString(printableDetail(e.run.difference))) + "}";
  }
  void endSubmission(std::string_view, const Tally& t) override {
    out_ += firstTest_ ? "], " : "\n  ], ";
    out_ += totals(t) + "}";
  }
  void end(const Tally& total) override {
    out_ += firstSubmission_ ? "],\n " : "\n ],\n ";
    out_ += totals(total) + "}\n";
  }

 private:
  bool firstSubmission_ = true;
  bool firstTest_ = true;
};

}  // namespace

std::unique_ptr<Report> makeJsonReport(std::string& out) { return std::make_unique<JsonReport>(out); }

}  // namespace decmach::tools
