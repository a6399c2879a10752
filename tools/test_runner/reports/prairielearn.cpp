// The results file of an external grader of the open-source course platform
// (results.json): whether the submission was gradable, the score as a
// fraction in [0, 1], a message, and each test's name, points, max_points,
// message and output. The format has no hidden tests: those that are not
// visible show their outcome only.
#include "tools/test_runner/escape.h"
#include "tools/test_runner/reports/json_report.h"
#include "tools/test_runner/reports/platform_report.h"

namespace decmach::tools {

namespace {

class PrairieLearnReport : public PlatformReport {
 public:
  using PlatformReport::PlatformReport;
  void end(const Tally& total) override {
    nlohmann::ordered_json r;
    r["gradable"] = problem_.empty();
    r["score"] = total.maxScore == 0 ? 0.0 : total.score / static_cast<double>(total.maxScore);
    r["message"] = problem_.empty() ? std::to_string(total.passed) + " of " +
                                          std::to_string(total.passed + total.failed) + " tests passed"
                                    : "not gradable: " + printableDetail(problem_);
    r["output"] = "";
    r["tests"] = nlohmann::ordered_json::array();
    for (const Test& t : tests_) {
      const std::string& shown = t.visibility == Visibility::Visible ? t.output : t.withheld;
      r["tests"].push_back({{"name", printableName(t.name)},
                            {"points", scoreJson(t.score)},
                            {"max_points", t.points},
                            {"message", feedbackSummary(shown)},
                            {"output", shown}});
    }
    out_ += dumpJson(r) + "\n";
  }
};

}  // namespace

std::unique_ptr<Report> makePrairieLearnReport(std::string& out) {
  return std::make_unique<PrairieLearnReport>(out);
}

}  // namespace decmach::tools
