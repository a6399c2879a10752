// The result of a git-hosting classroom's autograding step: the JSON object
// (version, status pass, fail or error, max_score and each test's name,
// status, message and score) base64-encoded on one line, as its reporter
// reads it from the step's output. The format has no hidden tests: those
// that are not visible show their outcome only.
#include "tools/test_runner/escape.h"
#include "tools/test_runner/reports/encode.h"
#include "tools/test_runner/reports/json_report.h"
#include "tools/test_runner/reports/platform_report.h"

namespace decmach::tools {

namespace {

std::string_view statusOf(CaseOutcome outcome) {
  switch (outcome) {
    case CaseOutcome::Passed: return "pass";
    case CaseOutcome::Malformed: return "error";
    default: return "fail";
  }
}

class ClassroomReport : public PlatformReport {
 public:
  using PlatformReport::PlatformReport;
  void end(const Tally& total) override {
    nlohmann::ordered_json r;
    r["version"] = 1;
    r["status"] = !problem_.empty() ? "error" : total.failed == 0 ? "pass" : "fail";
    r["max_score"] = total.maxScore;
    r["tests"] = nlohmann::ordered_json::array();
    bool first = true;
    for (const Test& t : tests_) {
      std::string message = t.visibility == Visibility::Visible ? t.output : t.withheld;
      if (!problem_.empty() && first) message = "not gradable: " + printableDetail(problem_);
      first = false;
      r["tests"].push_back({{"name", printableName(t.name)},
                            {"status", statusOf(t.outcome)},
                            {"message", message},
                            {"score", scoreJson(t.score)},
                            {"execution_time", t.seconds}});
    }
    out_ += base64(dumpJson(r)) + "\n";
  }
};

}  // namespace

std::unique_ptr<Report> makeClassroomReport(std::string& out) { return std::make_unique<ClassroomReport>(out); }

}  // namespace decmach::tools
