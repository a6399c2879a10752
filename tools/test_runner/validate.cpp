// `test --validate`: every problem that would spoil a run, found without
// running anything.
#include <set>

#include "tools/test_runner/case_files.h"
#include "tools/test_runner/run_case.h"
#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"
#include "tools/test_runner/test_driver.h"
#include "tools/test_runner/test_plan.h"

namespace decmach::tools {

namespace {

// The problems of the tests: settings files, test folders that hold no
// test, expected and status files that are missing or wrong.
void checkTests(const TestOptions& o, std::vector<std::string>& problems, std::size_t& count) {
  std::vector<std::string> settingsProblems;
  const std::vector<TestSpec> tests = collectTests(o.paths, &settingsProblems);
  problems.insert(problems.end(), settingsProblems.begin(), settingsProblems.end());
  count = tests.size();
  // A test folder's own program must assemble and load (a grading run
  // leaves them out, as the submissions take their place).
  std::set<std::filesystem::path> programs;
  for (const TestSpec& t : tests) {
    if (grading(o) || t.programDir.empty() || !programs.insert(t.programDir).second) continue;
    const PreparedProgram p =
        prepareProgram({t.programDir / "program.txt", t.programDir / "program.s"}, o.limits.inputLimit, true);
    if (!p.problem.empty()) problems.push_back(t.programDir.string() + ": " + p.problem);
  }
  for (const TestSpec& t : tests) {
    if (!t.problem.empty()) {
      problems.push_back(t.name + ": " + t.problem);
      continue;
    }
    std::string problem;
    if (!readTest(t.files, o.limits.with(t.settings), true, problem)) {
      if (!nameExists(t.files.expected)) {
        problems.push_back(t.files.expected.string() + ": a test without expected output (--record writes it)");
        continue;
      }
      // The problem names the file it is about.
      std::filesystem::path file = t.files.expected;
      for (const auto* f : {&t.files.input, &t.files.status})
        if (problem.find(f->filename().string()) != std::string::npos) file = *f;
      problems.push_back(file.string() + ": " + problem);
    }
  }
}

void checkSubmissions(const TestOptions& o, std::vector<std::string>& problems, std::size_t& count) {
  for (const std::string& program : o.programs) {
    const Submission s = submissionOf(program);
    if (!s.problem.empty()) problems.push_back(program + ": " + s.problem);
    ++count;
  }
  if (o.submissionsFolder.empty()) return;
  std::vector<Submission> found;
  std::vector<Skipped> skipped;
  std::string problem;
  if (!listSubmissions(o.submissionsFolder, found, skipped, problem)) {
    problems.push_back(o.submissionsFolder + ": " + problem);
    return;
  }
  count += found.size();
  // Notes and backups are left out in a run as they should be; any other
  // entry that is no program is likely a submission handed in wrongly.
  for (const Skipped& s : skipped)
    if (s.reason.find("note") == std::string::npos && s.reason.find("backup") == std::string::npos)
      problems.push_back((std::filesystem::path(o.submissionsFolder) / s.name).string() + ": " + s.reason);
}

}  // namespace

int validateTests(const TestOptions& o, const std::function<bool(std::string_view)>& write) {
  std::vector<std::string> problems;
  std::size_t tests = 0, submissions = 0;
  checkTests(o, problems, tests);
  checkSubmissions(o, problems, submissions);
  std::string out;
  // A problem of several lines (an assembler's messages) has the later ones indented.
  for (const std::string& p : problems) {
    for (char c : printableDetail(p)) {
      out += c;
      if (c == '\n') out += "  ";
    }
    out += "\n";
  }
  out += std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") + " in " +
         std::to_string(tests) + (tests == 1 ? " test" : " tests");
  if (grading(o)) out += " and " + std::to_string(submissions) + (submissions == 1 ? " submission" : " submissions");
  out += "\n";
  const bool written = write(out);
  return problems.empty() && written ? 0 : 2;
}

}  // namespace decmach::tools
