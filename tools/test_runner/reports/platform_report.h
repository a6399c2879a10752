// What the grading platforms' results files share: one submission per run,
// its tests collected and the file written at the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/test_runner/report.h"

namespace decmach::tools {

struct PlatformTest {
  std::string name;
  CaseOutcome outcome = CaseOutcome::Passed;
  double score = 0;
  std::uint64_t points = 0;
  double seconds = 0;
  Visibility visibility = Visibility::Visible;
  std::string output;    // what the student may see of it
  std::string withheld;  // the same where the test is hidden and the platform cannot hide it
};

class PlatformGroup : public ReportGroup {
 public:
  void begin(std::string_view submission) override { name = std::string(submission); }
  void entry(const ReportEntry& e) override {
    PlatformTest t;
    t.name = e.test;
    t.outcome = e.run.outcome;
    t.score = e.score;
    t.points = e.points;
    t.seconds = e.run.seconds;
    t.visibility = e.visibility;
    t.output = e.run.programProblem ? "not run: the program cannot run (see above)" : feedback(e);
    t.withheld = e.run.programProblem ? t.output : feedback(e, true);
    tests.push_back(std::move(t));
  }
  void end(std::string_view, const Tally& t, std::string_view why) override {
    tally = t;
    problem = std::string(why);
  }

  std::string name;
  std::vector<PlatformTest> tests;
  Tally tally;
  std::string problem;
};

class PlatformReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t, bool) override {}
  std::unique_ptr<ReportGroup> group() const override { return std::make_unique<PlatformGroup>(); }
  void add(ReportGroup& group) override {
    PlatformGroup& g = static_cast<PlatformGroup&>(group);
    name_ = std::move(g.name);
    for (PlatformTest& t : g.tests) tests_.push_back(std::move(t));
    tally_ = g.tally;
    problem_ = std::move(g.problem);
  }

 protected:
  using Test = PlatformTest;
  std::string name_;
  std::vector<Test> tests_;
  Tally tally_;
  std::string problem_;  // the submission cannot run: why
};

}  // namespace decmach::tools
