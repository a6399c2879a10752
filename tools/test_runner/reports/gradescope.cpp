// The results file of the common course autograder (results.json): the
// score, the time, a message for the whole submission and each test's name,
// score, max_score, status, output and visibility (the platform hides the
// tests that are not visible from the student).
#include "tools/test_runner/escape.h"
#include "tools/test_runner/reports/json_report.h"
#include "tools/test_runner/reports/platform_report.h"

namespace decmach::tools {

namespace {

class GradescopeReport : public PlatformReport {
 public:
  using PlatformReport::PlatformReport;
  void end(const Tally& total) override {
    nlohmann::ordered_json r;
    r["score"] = scoreJson(total.score);
    r["execution_time"] = total.seconds;
    r["output"] = problem_.empty() ? printableName(name_) + ": " + std::to_string(total.passed) + " of " +
                                         std::to_string(total.passed + total.failed) + " tests passed"
                                   : "not gradable: " + printableDetail(problem_);
    r["tests"] = nlohmann::ordered_json::array();
    for (const Test& t : tests_) {
      r["tests"].push_back({{"name", printableName(t.name)},
                            {"score", scoreJson(t.score)},
                            {"max_score", t.points},
                            {"status", t.outcome == CaseOutcome::Passed ? "passed" : "failed"},
                            {"output", t.output},
                            {"visibility", visibilityName(t.visibility)}});
    }
    out_ += dumpJson(r) + "\n";
  }
};

}  // namespace

std::unique_ptr<Report> makeGradescopeReport(std::string& out) { return std::make_unique<GradescopeReport>(out); }

}  // namespace decmach::tools
