// What the grading platforms' results files share: one submission per run,
// its tests collected and the file written at the end.
#pragma once

#include <string>
#include <vector>

#include "tools/test_runner/report.h"

namespace decmach::tools {

class PlatformReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t, bool) override {}
  void beginSubmission(std::string_view name) override { name_ = std::string(name); }
  void entry(const ReportEntry& e) override {
    Test t;
    t.name = e.test;
    t.outcome = e.run.outcome;
    t.score = e.score;
    t.points = e.points;
    t.seconds = e.run.seconds;
    t.visibility = e.visibility;
    t.output = e.run.programProblem ? "not run: the program cannot run (see above)" : feedback(e);
    t.withheld = e.run.programProblem ? t.output : feedback(e, true);
    tests_.push_back(std::move(t));
  }
  void endSubmission(std::string_view, const Tally& t, std::string_view problem) override {
    tally_ = t;
    problem_ = std::string(problem);
  }

 protected:
  struct Test {
    std::string name;
    CaseOutcome outcome = CaseOutcome::Passed;
    double score = 0;
    std::uint64_t points = 0;
    double seconds = 0;
    Visibility visibility = Visibility::Visible;
    std::string output;    // what the student may see of it
    std::string withheld;  // the same where the test is hidden and the platform cannot hide it
  };
  std::string name_;
  std::vector<Test> tests_;
  Tally tally_;
  std::string problem_;  // the submission cannot run: why
};

}  // namespace decmach::tools
