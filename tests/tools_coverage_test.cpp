// test --coverage: the lines a suite reaches, summed over its runs, as an lcov
// tracefile read back by a parser of its own and by genhtml, and the text
// report's coverage line per program.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/test_tree.h"
#include "tools/test_runner/test_driver.h"

namespace decmach::tools {
namespace {

namespace fs = std::filesystem;
using decmach::testing::assembled;
using decmach::testing::readFile;
using decmach::testing::runProcess;
using decmach::testing::TempDir;
using decmach::testing::writeFiles;

// Counts a number down to 0; a negative one prints '-' instead.
constexpr const char* kSign =
    "        Call ReadNumber\n"
    "        JumpIfNegative neg\n"
    "loop:   Subtract one\n"
    "        JumpIfPositive loop\n"
    "        Halt\n"
    "neg:    LoadImmediate '-'\n"
    "        WriteChar\n"
    "        Halt\n"
    "one:    word 1\n";

using Lines = std::map<std::size_t, std::uint64_t>;

// Reads a tracefile as a coverage tool would: one record per SF, its DA
// lines, and LF and LH that must agree with them.
std::map<std::string, Lines> parseTracefile(const std::string& text) {
  // The record being read lives in file, current, found and hit, and goes into the map at
  // end_of_record; an empty file name means that no record is open. The checks are EXPECTs because
  // gtest's ASSERT macros need a function that returns void, so reading goes on after a mismatch.
  std::map<std::string, Lines> files;
  std::istringstream in(text);
  std::string line, file;
  Lines current;
  std::size_t found = 0, hit = 0;
  while (std::getline(in, line)) {
    if (line.rfind("SF:", 0) == 0) {
      EXPECT_TRUE(file.empty()) << "SF inside a record";
      file = line.substr(3);
    } else if (line.rfind("DA:", 0) == 0) {
      // DA:3,5 has its comma at index 4, so the line number is the one character from index 3 and
      // the count is what follows the comma. Text that is no number makes stoul or stoull throw,
      // which gtest reports as a failure.
      const std::size_t comma = line.find(',');
      EXPECT_NE(comma, std::string::npos) << line;
      const std::size_t number = std::stoul(line.substr(3, comma - 3));
      EXPECT_EQ(current.count(number), 0u) << "line " << number << " twice";
      current[number] = std::stoull(line.substr(comma + 1));
    } else if (line.rfind("LF:", 0) == 0) {
      found = std::stoul(line.substr(3));
    } else if (line.rfind("LH:", 0) == 0) {
      hit = std::stoul(line.substr(3));
    } else if (line == "end_of_record") {
      EXPECT_FALSE(file.empty());
      EXPECT_EQ(found, current.size()) << file;
      std::size_t reached = 0;
      for (const auto& [n, count] : current) reached += count > 0 ? 1 : 0;
      EXPECT_EQ(hit, reached) << file;
      // A later record for the same path replaces the earlier one, so the size of the map counts
      // source files, not records.
      files[file] = current;
      file.clear();
      current.clear();
    } else {
      EXPECT_EQ(line, "TN:");
    }
  }
  EXPECT_TRUE(file.empty()) << "a record without end";
  return files;
}

// The options come by value, so fixing the jobs leaves the caller's copy alone and one set can be
// run twice. Whatever runTests puts into usage follows the report, so callers search and print a
// single string.
std::string run(TestOptions o, int& status) {
  std::string out, usage;
  o.jobs = 2;
  status = runTests(o, [&out](std::string_view text) { out += text; return true; }, usage);
  return out + usage;
}

TEST(ToolsCoverage, CountsAddUpOverTheSuitesRuns) {
  TempDir dir;
  const fs::path root = dir.path();
  writeFiles(root / "sign", {{"program.s", kSign}, {"three.in", "3\n"}, {"three.out", ""}, {"two.in", "2\n"}, {"two.out", ""}});
  TestOptions o;
  o.paths = {root.string()};
  o.coverageFile = (root / "lcov.info").string();
  int status = -1;
  std::string report = run(o, status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("coverage: 5 of 8 lines (" + (root / "sign" / "program.s").string() + ")\n"), std::string::npos)
      << report;
  std::map<std::string, Lines> files = parseTracefile(readFile(o.coverageFile));
  // The report names the program by the path the test gave, the tracefile by the canonical one,
  // which differs when the temporary folder is reached through a symbolic link.
  const std::string source = fs::canonical(root / "sign" / "program.s").string();
  // Stops the test here, since files[source] below would quietly insert an empty record for a
  // missing key.
  ASSERT_EQ(files.count(source), 1u) << readFile(o.coverageFile);
  // Data lines are no lines of code; the loop ran 3 + 2 times.
  EXPECT_EQ(files[source], (Lines{{1, 2}, {2, 2}, {3, 5}, {4, 5}, {5, 2}, {6, 0}, {7, 0}, {8, 0}}));

  // A test that takes the other branch reaches every line.
  writeFiles(root / "sign", {{"minus.in", "-4\n"}, {"minus.out", "-"}});
  report = run(o, status);
  EXPECT_NE(report.find("coverage: 8 of 8 lines"), std::string::npos) << report;
  files = parseTracefile(readFile(o.coverageFile));
  EXPECT_EQ(files[source][1], 3u);
  EXPECT_EQ(files[source][7], 1u);
}

TEST(ToolsCoverage, EachSubmissionHasItsRecordAndTextWithoutNotesHasNone) {
  TempDir dir;
  const fs::path root = dir.path();
  writeFiles(root, {{"tests/three.in", "3\n"}, {"tests/three.out", ""},
                    {"subs/a.s", kSign},
                    {"subs/b.s", "  Call ReadNumber\n  Halt\n"},
                    {"subs/plain.txt", assembled("  Halt\n")}});
  // A program text whose notes name its source beside it.
  ASSERT_EQ(runProcess({DECMACH_TOOLS_BINARY, "asm", (root / "subs/a.s").string(), "-o", (root / "subs/c.txt").string()}).status, 0);
  TestOptions o;
  o.paths = {(root / "tests").string()};
  o.submissionsFolder = (root / "subs").string();
  o.coverageFile = (root / "lcov.info").string();
  int status = -1;
  const std::string report = run(o, status);
  // a.s and c.txt hold the same program, one as source and one assembled, so both report 5 of 8
  // for input 3; b.s reads the number and halts, which is all of its 2 lines.
  EXPECT_NE(report.find("coverage: 5 of 8 lines (a.s)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("coverage: 2 of 2 lines (b.s)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("coverage: 5 of 8 lines (c.txt)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("coverage: no source lines known (plain.txt"), std::string::npos) << report;
  const std::map<std::string, Lines> files = parseTracefile(readFile(o.coverageFile));
  EXPECT_EQ(files.size(), 2u);  // c.txt's lines are a.s's: one file, one record per program
  EXPECT_EQ(files.count(fs::canonical(root / "subs/b.s").string()), 1u);
}

TEST(ToolsCoverage, GenhtmlReadsTheTracefile) {
  const auto found = runProcess({"/bin/sh", "-c", "command -v genhtml"});
  if (found.status != 0 || found.out.empty())
    GTEST_SKIP() << "genhtml (Debian's lcov) is not installed; .ci/steps/30-tools.sh installs it";
  const std::string genhtml = found.out.substr(0, found.out.find('\n'));
  TempDir dir;
  const fs::path root = dir.path();
  writeFiles(root / "sign", {{"program.s", kSign}, {"three.in", "3\n"}, {"three.out", ""}});
  TestOptions o;
  o.paths = {root.string()};
  o.coverageFile = (root / "lcov.info").string();
  int status = -1;
  run(o, status);
  const auto r = runProcess({genhtml, "--quiet", "--output-directory", (root / "html").string(), o.coverageFile});
  EXPECT_EQ(r.status, 0) << r.err;
  // An empty error stream is asked for besides status 0, so a warning from genhtml about the
  // tracefile fails the test as well.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(root / "html" / "index.html"));
}

TEST(ToolsCoverage, AFileThatCannotBeWrittenFailsTheRunAndRecordRefusesIt) {
  TempDir dir;
  writeFiles(dir.path(), {{"sign/program.s", kSign}, {"sign/three.in", "3\n"}, {"sign/three.out", ""}});
  TestOptions o;
  o.paths = {dir.path()};
  o.coverageFile = dir.path() + "/no/such/folder/lcov.info";
  int status = -1;
  const std::string report = run(o, status);
  // The one test case passes, as it does in the first test, so the status 1 comes from the
  // coverage file alone: its parent folders do not exist.
  EXPECT_EQ(status, 1);
  EXPECT_NE(report.find("coverage: cannot write "), std::string::npos) << report;

  // This goes through the program because the refusal is of two options given together on the
  // command line; its status 2 is distinct from the 1 of a failed run.
  const auto r = runProcess({DECMACH_TOOLS_BINARY, "test", "--record", "--coverage", dir.path() + "/x", dir.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--coverage goes with a test run"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace decmach::tools
