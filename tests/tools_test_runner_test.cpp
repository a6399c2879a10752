// The transcript test runner: outcomes of passing, failing, timing-out and
// malformed cases, the difference report, isolation of parallel cases, and
// the command as a process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "tests/support/process.h"
#include "tools/test_runner.h"

namespace decmach::tools {
namespace {

namespace fs = std::filesystem;
using decmach::testing::TempDir;

// The files of a case folder; those left null are not written. The program
// text is given as assembler source and written assembled.
struct CaseFiles {
  const char* programText = nullptr;
  const char* programSource = nullptr;
  const char* input = nullptr;
  const char* expected = nullptr;
  const char* status = nullptr;
};

std::string programTextOf(const std::string& source) {
  const Assembly a = assemble(source);
  EXPECT_TRUE(a.ok()) << formatDiagnostics(a.errors, "case");
  return formatProgramText(a.memory, a.symbols);
}

fs::path writeCase(const fs::path& dir, const CaseFiles& f) {
  fs::create_directories(dir);
  const auto put = [&dir](const char* name, const char* content) {
    if (content == nullptr) return;
    std::ofstream(dir / name, std::ios::binary) << content;
  };
  if (f.programText != nullptr) put("program.txt", programTextOf(f.programText).c_str());
  put("program.s", f.programSource);
  put("input", f.input);
  put("expected", f.expected);
  put("status", f.status);
  return dir;
}

constexpr const char* kEcho = "Call ReadNumber\nCall PrintNumber\nHalt\n";

TEST(ToolsTestRunner, OutcomeOfEachKindOfCase) {
  TempDir tmp;
  const fs::path root = tmp.path();
  const struct {
    const char* name;
    CaseFiles files;
    CaseOutcome outcome;
    const char* detail;  // the start of the detail
  } cases[] = {
      {"pass", {kEcho, nullptr, "41\n", "41", nullptr}, CaseOutcome::Passed, ""},
      {"pass_source_only", {nullptr, kEcho, "-3", "-3", "0\n"}, CaseOutcome::Passed, ""},
      {"pass_fault_status", {"Pop\n", nullptr, nullptr, "Fatal Error:  Stack Underflow line 0\n", "1"},
       CaseOutcome::Passed, ""},
      {"pass_no_input", {kEcho, nullptr, nullptr, "0", nullptr}, CaseOutcome::Passed, ""},
      {"wrong_output", {kEcho, nullptr, "41\n", "42", nullptr}, CaseOutcome::Failed,
       "output differs at byte 2 (line 1, column 2)\n"},
      {"wrong_status", {"Pop\n", nullptr, nullptr, "Fatal Error:  Stack Underflow line 0\n", nullptr},
       CaseOutcome::Failed, "status 1, expected 0"},
      {"timeout", {"loop: Jump loop\n", nullptr, nullptr, "", nullptr}, CaseOutcome::TimedOut,
       "timeout: no halt within 1000 steps"},
      {"no_expected", {kEcho, nullptr, nullptr, nullptr, nullptr}, CaseOutcome::Malformed,
       "malformed case: no expected file"},
      {"bad_status", {kEcho, nullptr, nullptr, "0", "zero"}, CaseOutcome::Malformed,
       "malformed case: the status file holds no exit status"},
      {"bad_source", {nullptr, "Lod 1\n", nullptr, "", nullptr}, CaseOutcome::Malformed,
       "malformed case: program.s does not assemble\n"},
  };
  std::vector<TestCase> all;
  for (const auto& c : cases) all.push_back({c.name, writeCase(root / c.name, c.files), ""});
  const std::vector<CaseResult> results = runCases(all, 1000);
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i].name, cases[i].name);
    EXPECT_EQ(results[i].outcome, cases[i].outcome);
    EXPECT_EQ(results[i].detail.rfind(cases[i].detail, 0), 0u) << results[i].detail;
  }
  EXPECT_NE(results[9].detail.find("program.s:1: unknown mnemonic or directive 'Lod'"), std::string::npos);
}

TEST(ToolsTestRunner, CollectsCaseFoldersAndFoldersOfThem) {
  TempDir tmp;
  const fs::path root = tmp.path();
  writeCase(root / "suite" / "b", {kEcho, nullptr, nullptr, "0", nullptr});
  writeCase(root / "suite" / "a", {kEcho, nullptr, nullptr, "0", nullptr});
  writeCase(root / "suite" / "no_program", {nullptr, nullptr, nullptr, "0", nullptr});
  fs::create_directories(root / "suite" / ".hidden");
  fs::create_directories(root / "empty");
  writeCase(root / "single", {kEcho, nullptr, nullptr, "0", nullptr});
  const std::string suite = (root / "suite").string(), single = (root / "single").string();
  const std::vector<TestCase> cases = collectCases(
      {suite, single, (root / "empty").string(), (root / "missing").string(), (root / "single/expected").string()});
  ASSERT_EQ(cases.size(), 7u);
  EXPECT_EQ(cases[0].name, suite + "/a");
  EXPECT_EQ(cases[1].name, suite + "/b");
  EXPECT_EQ(cases[2].name, suite + "/no_program");
  EXPECT_EQ(cases[3].name, single);
  EXPECT_EQ(cases[4].problem, "no program.txt or program.s, and no case folders in it");
  EXPECT_EQ(cases[5].problem, "no such folder");
  EXPECT_EQ(cases[6].problem, "not a folder");
  const std::vector<CaseResult> results = runCases(cases, 1000);
  EXPECT_EQ(results[2].detail, "malformed case: no program.txt or program.s");
  EXPECT_EQ(results[5].outcome, CaseOutcome::Malformed);
}

TEST(ToolsTestRunner, ParallelCasesEachHaveTheirOwnMachineAndConsole) {
  // Each case reads its own number, keeps it in memory and in the console's
  // character cell, and prints both: any sharing between threads shows.
  TempDir tmp;
  std::vector<TestCase> cases;
  std::vector<std::string> expected;
  const char* source =
      "Call ReadNumber\nStore n\nReadChar\nLoad n\nCall PrintNumber\nLoadImmediate 0\nReadChar\n"
      "WriteChar\nHalt\nn: word 0\n";
  for (int i = 0; i < 64; ++i) {
    const std::string n = std::to_string(i * 7919);
    const char letter = static_cast<char>('a' + i % 26);
    expected.push_back(n + letter);
    const std::string input = n + " " + letter;
    cases.push_back({std::to_string(i),
                     writeCase(fs::path(tmp.path()) / std::to_string(i),
                               {source, nullptr, input.c_str(), expected.back().c_str(), nullptr}),
                     ""});
  }
  const std::vector<CaseResult> results = runCases(cases, 10000, 8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].name, std::to_string(i));
    EXPECT_EQ(results[i].outcome, CaseOutcome::Passed) << results[i].detail;
  }
}

TEST(ToolsTestRunner, DifferenceShowsTheFirstDifferingByteInContext) {
  EXPECT_EQ(describeDifference("Hello\nworld\n", "Hello\nwOrld\n"),
            "output differs at byte 8 (line 2, column 2)\n"
            "  expected: \"Hello\\nworld\\n\"\n"
            "  actual:   \"Hello\\nwOrld\\n\"\n"
            "                     ^\n");
  EXPECT_EQ(describeDifference("abc", "ab"),
            "output ends at byte 3 of 3 expected (line 1, column 3)\n"
            "  expected: \"abc\"\n"
            "  actual:   \"ab\" (ends here)\n"
            "               ^\n");
  EXPECT_EQ(describeDifference("ab", std::string("ab\0\xe9", 4)),
            "output goes on after the 2 expected bytes (line 1, column 3)\n"
            "  expected: \"ab\" (ends here)\n"
            "  actual:   \"ab\\x00\\xe9\"\n"
            "               ^\n");
  // Long outputs show the bytes around the difference only.
  const std::string base(100, 'x');
  const std::string text = describeDifference(base + "A" + base, base + "B" + base);
  EXPECT_EQ(text.substr(0, text.find('\n')), "output differs at byte 101 (line 1, column 101)");
  const std::string around(24, 'x');
  std::string expectedLine = "  expected: ...\"";
  expectedLine += around;
  expectedLine += "A";
  expectedLine += around;
  expectedLine += "\"...\n";
  EXPECT_NE(text.find(expectedLine), std::string::npos) << text;
  std::string caretLine(2 + 10 + 3 + 1 + 24, ' ');
  caretLine += "^\n";
  EXPECT_TRUE(text.ends_with(caretLine)) << text;
}

TEST(ToolsTestRunner, FailureReportIndentsItsLines) {
  EXPECT_EQ(formatResult({"a/b", CaseOutcome::Passed, ""}), "ok a/b\n");
  EXPECT_EQ(formatResult({"a/b", CaseOutcome::Failed, "first\nsecond\n"}), "FAIL a/b: first\n    second\n");
}

#ifdef DECMACH_TOOLS_BINARY
TEST(ToolsTestRunner, CommandReportsEachCaseAndACount) {
  using decmach::testing::runProcess;
  TempDir tmp;
  const fs::path root = tmp.path();
  writeCase(root / "s" / "good", {kEcho, nullptr, "5\n", "5", nullptr});
  writeCase(root / "s" / "bad", {kEcho, nullptr, "5\n", "6", nullptr});
  writeCase(root / "s" / "spin", {"loop: Jump loop\n", nullptr, nullptr, "", nullptr});
  const std::string s = (root / "s").string();
  decmach::testing::ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "test", "--steps", "500", s});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "FAIL " + s + "/bad: output differs at byte 1 (line 1, column 1)\n"
            "      expected: \"6\"\n"
            "      actual:   \"5\"\n"
            "                 ^\n"
            "ok " + s + "/good\n"
            "FAIL " + s + "/spin: timeout: no halt within 500 steps\n"
            "1 passed, 2 failed\n");
  r = runProcess({DECMACH_TOOLS_BINARY, "test", (root / "s" / "good").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ok " + s + "/good\n1 passed, 0 failed\n");
  EXPECT_EQ(runProcess({DECMACH_TOOLS_BINARY, "test"}).status, 2);
  EXPECT_EQ(runProcess({DECMACH_TOOLS_BINARY, "test", "--steps", "many", s}).status, 2);

  // Every example passes under the runner, in place of decmach.
  r = runProcess({DECMACH_TOOLS_BINARY, "test", decmach::testing::sourceDir() + "/examples"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" passed, 0 failed\n"), std::string::npos);
}
#endif  // DECMACH_TOOLS_BINARY

}  // namespace
}  // namespace decmach::tools
