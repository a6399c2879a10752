// The transcript test runner, one run at a time: outcomes of passing,
// failing, timing-out and malformed runs, the difference report, how tests
// are found in folders, and isolation of parallel runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_tree.h"
#include "tools/test_runner/output_check.h"
#include "tools/test_runner/report.h"
#include "tools/test_runner/run_case.h"
#include "tools/test_runner/test_driver.h"
#include "tools/test_runner/test_plan.h"

namespace decmach::tools {
namespace {

namespace fs = std::filesystem;
using decmach::testing::assembled;
using decmach::testing::TempDir;
using decmach::testing::writeFiles;

// Tests the runner from single runs up to whole folders: prepareProgram and runTest give a CaseRun
// with outcome, detail and step count, collectTests turns paths into an ordered list of tests, and
// runTests does both and writes the report. The output check and the report lines are also tested
// alone, with exact texts. Tests build their folders in a temporary directory, mostly around this
// small program, which prints the number it reads, takes 3 steps and prints 0 when there is no
// input.
constexpr const char* kEcho = "Call ReadNumber\nCall PrintNumber\nHalt\n";

// Runs the driver in-process and returns its report.
std::string report(const TestOptions& options, int& status) {
  // The callback gathers the report piece by piece and returns true each time. The usage text is
  // taken only because runTests needs a place for it, and is dropped.
  std::string out, usage;
  status = runTests(options, [&out](std::string_view text) { out += text; return true; }, usage);
  return out;
}

TEST(ToolsTestRunner, OutcomeOfEachKindOfRun) {
  TempDir tmp;
  const fs::path root = tmp.path();
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    CaseOutcome outcome;
    const char* detail;  // the start of the detail
    std::uint64_t steps;
  } cases[] = {
      {"pass", {{"program.txt", assembled(kEcho)}, {"input", "41\n"}, {"expected", "41"}}, CaseOutcome::Passed, "", 3},
      {"pass_source_only", {{"program.s", kEcho}, {"input", "-3"}, {"expected", "-3"}, {"status", "0\n"}},
       CaseOutcome::Passed, "", 3},
      {"pass_fault_status",
       {{"program.txt", assembled("Pop\n")}, {"expected", "Fatal Error:  Stack Underflow line 0\n"}, {"status", "1"}},
       CaseOutcome::Passed, "", 1},
      {"pass_no_input", {{"program.txt", assembled(kEcho)}, {"expected", "0"}}, CaseOutcome::Passed, "", 3},
      {"pass_bad_record", {{"program.txt", "000: 1\n9x9: 2\n"}, {"expected", "Bad address in file at line 2.\n"},
                           {"status", "1"}}, CaseOutcome::Passed, "", 0},
      // Source in a program text's place is run as decmach runs it, never assembled.
      {"pass_source_as_text", {{"program.txt", "start: Halt\n"}, {"expected", "Bad address in file at line 1.\n"},
                               {"status", "1"}}, CaseOutcome::Passed, "", 0},
      {"wrong_output", {{"program.txt", assembled(kEcho)}, {"input", "41\n"}, {"expected", "42"}}, CaseOutcome::Failed,
       "output differs at byte 2 (line 1, column 2)\n", 3},
      {"wrong_status", {{"program.txt", assembled("Pop\n")}, {"expected", "Fatal Error:  Stack Underflow line 0\n"}},
       CaseOutcome::Failed, "status 1, expected 0", 1},
      {"timeout", {{"program.txt", assembled("loop: Jump loop\n")}, {"expected", ""}}, CaseOutcome::TimedOut,
       "timeout: no halt within 1000 steps", 1000},
      {"no_expected", {{"program.txt", assembled(kEcho)}}, CaseOutcome::Malformed, "malformed case: no expected file", 0},
      {"bad_status", {{"program.txt", assembled(kEcho)}, {"expected", "0"}, {"status", "zero"}},
       CaseOutcome::Malformed, "malformed case: the status file holds no exit status", 0},
      {"fault_by_source_line", {{"program.s", "start: NoOp\nbad: Pop\n"}, {"expected", ""}}, CaseOutcome::Failed,
       "output goes on after the 0 expected bytes (line 1, column 1)\n", 2},
      {"fault_by_label", {{"program.txt", assembled("NoOp\nthere: NoOp\nDivide zero\nzero: word 0\n")}, {"expected", ""}},
       CaseOutcome::Failed, "output goes on after the 0 expected bytes (line 1, column 1)\n", 3},
      {"bad_source", {{"program.s", "Lod 1\n"}, {"expected", ""}}, CaseOutcome::Malformed,
       "malformed case: program.s does not assemble\nprogram.s:1:1: error: unknown mnemonic or directive 'Lod'; did you mean "
       "'Load'?\nLod 1\n^~~\n", 0},
  };
  RunLimits limits;
  limits.steps = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / c.name;
    for (const auto& [name, bytes] : c.files) writeFiles(dir, {{name, bytes}});
    const PreparedProgram program = prepareProgram({dir / "program.txt", dir / "program.s"}, limits.inputLimit);
    const CaseRun run = runTest(program, {dir / "input", dir / "expected", dir / "status"}, limits);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.detail.rfind(c.detail, 0), 0u) << run.detail;
    EXPECT_EQ(run.steps, c.steps);
    // A fault in a failed run is named by what the program's notes know of it.
    if (std::string(c.name) == "fault_by_source_line") {
      EXPECT_TRUE(run.detail.ends_with("status 1, expected 0\nthe fault was at 001 bad (program.s:2)\n"))
          << run.detail;
    }
    if (std::string(c.name) == "fault_by_label") {
      EXPECT_TRUE(run.detail.ends_with("the fault was at 002 there+1\n")) << run.detail;
    }
  }
}

TEST(ToolsTestRunner, FindsTestsInFoldersToAnyDepthInNameOrder) {
  TempDir tmp;
  const fs::path root = tmp.path();
  const std::string echo = assembled(kEcho);
  writeFiles(root / "suite", {
      {"b/program.txt", echo}, {"b/expected", "0"},
      {"a/program.s", kEcho}, {"a/input", "1"}, {"a/expected", "1"},  // a folder test and named ones
      {"a/two.in", "2"}, {"a/two.out", "2"}, {"a/three.out", "0"},
      {"a/deeper/still/four.in", "4"}, {"a/deeper/still/four.out", "4"},  // the program of a/ above them
      {"no_program/expected", "0"},
      {"only_program/program.txt", echo},
      {".hidden/expected", "0"},
  });
  fs::create_directories(root / "empty");
  const std::string suite = (root / "suite").string();
  // Besides the suite, given with a trailing slash that must not show in the names, three paths
  // that hold no tests: an empty folder, a missing one and a plain file. They come back as entries
  // with a problem instead of being left out.
  const std::vector<TestSpec> tests = collectTests(
      {suite + "/", (root / "empty").string(), (root / "missing").string(), (root / "suite/b/expected").string()});
  std::vector<std::string> names;
  // Names inside the suite are cut to the part after its path, as the temporary directory differs
  // from run to run; the others stay whole.
  for (const TestSpec& t : tests) names.push_back(t.name.starts_with(suite) ? t.name.substr(suite.size()) : t.name);
  const std::vector<std::string> expected = {
      "/a", "/a/deeper/still/four", "/a/three", "/a/two", "/b", "/no_program", "/only_program",
      (root / "empty").string(), (root / "missing").string(), "/b/expected"};
  // The paths keep the order they were given in, and names are sorted within the suite. A folder's
  // own test comes before the named ones in it, and .hidden is passed over.
  EXPECT_EQ(names, expected);
  // four.in lies two folders below the program that it runs, so programDir points up to a/.
  EXPECT_EQ(tests[1].programDir, root / "suite/a");
  EXPECT_EQ(tests[7].problem, "no tests in it: no program, input, expected or NAME.in / NAME.out files at any depth");
  EXPECT_EQ(tests[8].problem, "no such folder");
  EXPECT_EQ(tests[9].problem, "not a folder");

  int status = 0;
  TestOptions o;
  o.paths = {suite};
  const std::string text = report(o, status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("ok " + suite + "/a/deeper/still/four (3 steps)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FAIL " + suite + "/no_program: malformed case: no program.txt or program.s\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("FAIL " + suite + "/only_program: malformed case: no expected file\n"), std::string::npos);
  // The five are the four tests under a/ and the one in b/. three.out has no input file beside it
  // and still passes, since the program then prints 0.
  EXPECT_TRUE(text.ends_with("5 passed, 2 failed\n")) << text;
}

TEST(ToolsTestRunner, ASymlinkLoopIsWalkedOnceAndDepthIsBounded) {
  TempDir tmp;
  const fs::path root = tmp.path();
  writeFiles(root / "t", {{"program.s", kEcho}, {"x.out", "0"}});
  // up leads back to the root, which holds t again, so a walk that did not notice folders it had
  // been in would find x under ever longer names.
  fs::create_directory_symlink("..", root / "t" / "up");
  std::vector<TestSpec> tests = collectTests({(root / "t").string()});
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0].name, (root / "t/x").string());
  // Folders nested past the bound are one malformed test; those above it run.
  fs::path deep = root / "deep";
  for (int i = 0; i < 120; ++i) {
    deep /= "d";
    // At i = 98 the path has 99 folders below deep, which is within the bound of 100; at i = 110
    // it has 111, which is past it.
    if (i == 98 || i == 110) writeFiles(deep, {{"program.s", kEcho}, {"x.out", "0"}});
  }
  tests = collectTests({(root / "deep").string()});
  ASSERT_EQ(tests.size(), 2u);  // in name order: the deeper folder first
  EXPECT_EQ(tests[0].problem, "folders nested more than 100 deep");
  EXPECT_TRUE(tests[1].problem.empty());
  EXPECT_TRUE(tests[1].name.ends_with("/d/x"));
}

TEST(ToolsTestRunner, ReportIsTheSameInOrderWhateverTheNumberOfThreads) {
  // Each run reads its own number, keeps it in memory and in the console's
  // character cell, and prints both: any sharing between threads shows.
  TempDir tmp;
  // The input holds the number, a space and the letter, and the expected output has the first and
  // last joined: for i = 1, "7919 b" gives "7919b".
  const char* source =
      "Call ReadNumber\nStore n\nReadChar\nLoad n\nCall PrintNumber\nLoadImmediate 0\nReadChar\n"
      "WriteChar\nHalt\nn: word 0\n";
  // One program serves all 64 tests, so the runs share it as well as the time they run in.
  writeFiles(tmp.path(), {{"program.s", source}});
  for (int i = 0; i < 64; ++i) {
    const std::string n = std::to_string(i * 7919);
    const char letter = static_cast<char>('a' + i % 26);
    // Counting from 100 keeps the numbers at three digits, t100 to t163, so that name order is
    // number order.
    writeFiles(tmp.path(), {{"t" + std::to_string(100 + i) + ".in", n + " " + letter},
                            {"t" + std::to_string(100 + i) + ".out", n + letter}});
  }
  TestOptions o;
  o.paths = {tmp.path()};
  o.jobs = 1;
  int status = 0;
  const std::string one = report(o, status);
  EXPECT_EQ(status, 0) << one;
  EXPECT_TRUE(one.ends_with("64 passed, 0 failed\n")) << one;
  o.jobs = 8;
  // The whole text is compared, so a result out of order shows up just as a wrong one does.
  EXPECT_EQ(report(o, status), one);
}

TEST(ToolsTestRunner, ALargeSubmissionsFolderListsTheSameOnAnyNumberOfThreads) {
  // Entries of every kind, enough of them to be looked at on several
  // threads; also when no thread can be started.
  TempDir tmp;
  const fs::path subs = fs::path(tmp.path()) / "subs";
  const std::string text = assembled(kEcho);
  for (int i = 0; i < 320; ++i) {
    const std::string n = std::to_string(1000 + i);
    switch (i % 8) {
      case 0: writeFiles(subs, {{n + ".s", kEcho}}); break;
      case 1: writeFiles(subs, {{n + ".txt", text}}); break;
      case 2: writeFiles(subs, {{n + "/program.s", kEcho}}); break;
      case 3: writeFiles(subs, {{n + "/notes", ""}}); break;      // a folder without a program
      case 4: writeFiles(subs, {{n + "_prog", text}}); break;     // a program text by another name
      case 5: writeFiles(subs, {{n + "_notes", "hello"}}); break;  // no program
      case 6: writeFiles(subs, {{n + ".s~", kEcho}}); break;
      case 7: fs::create_directory_symlink(subs / std::to_string(1000 + i - 5), subs / (n + "_link")); break;
    }
  }
  const auto list = [&](unsigned threads, const StartThread& start) {
    std::vector<Submission> found;
    std::vector<Skipped> skipped;
    std::string problem;
    EXPECT_TRUE(listSubmissions(subs.string(), found, skipped, problem, threads, start)) << problem;
    std::string all;
    for (const Submission& s : found)
      all += s.name + " " + s.files.text.string() + " " + s.files.source.string() + " " + s.problem + "\n";
    for (const Skipped& s : skipped) all += "skipped " + s.name + ": " + s.reason + "\n";
    return all;
  };
  const std::string one = list(1, startThread);
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 320);
  EXPECT_EQ(one.find("1000.s "), 0u) << one.substr(0, 200);
  EXPECT_NE(one.find("1007_link " + (subs / "1007_link/program.txt").string()), std::string::npos);
  EXPECT_NE(one.find("1004_prog " + (subs / "1004_prog").string()), std::string::npos);
  EXPECT_NE(one.find("skipped 1003: a folder without"), std::string::npos);
  EXPECT_NE(one.find("skipped 1005_notes: not a program"), std::string::npos);
  for (unsigned threads : {3u, 8u}) EXPECT_EQ(list(threads, startThread), one) << threads;
  const StartThread none = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_EQ(list(8, none), one);
}

// A report with the times the runs took taken out (the classroom format's
// line is base64: decoded first).
std::string timeless(ReportFormat format, std::string text) {
  if (format == ReportFormat::Classroom) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0, count = 0;
    for (char c : text) {
      const std::size_t v = alphabet.find(c);
      if (v == std::string::npos) continue;
      bits = bits << 6 | static_cast<unsigned>(v);
      count += 6;
      if (count >= 8) {
        count -= 8;
        bytes += static_cast<char>(bits >> count & 0xff);
      }
    }
    text = bytes;
  }
  static const std::regex times(R"(("seconds"|"execution_time"):[-+.e0-9]+|time="[.0-9]+")");
  return std::regex_replace(text, times, "TIME");
}

TEST(ToolsTestRunner, ClassReportIsTheOneJobsBytesInEveryFormatWhateverTheJobs) {
  // Submissions that pass, fail, time out, cannot run, and entries that are
  // no programs; with a hidden test, partial credit and --check's notes.
  // Up to 3 jobs a worker grades whole submissions and fills their part of
  // the report; from 4 on the runs are the jobs and the parts are filled in
  // order: each must give the bytes of one job.
  TempDir tmp;
  const fs::path root = tmp.path();
  writeFiles(root, {{"tests/settings", "steps = 300\n"},
                    {"tests/hidden.settings", "visibility = hidden\n"},
                    {"tests/lines.settings", "partial = lines\npoints = 4\n"},
                    {"tests/lines.in", "7"}, {"tests/lines.out", "7\n7\n"},
                    {"tests/hidden.in", "-2"}, {"tests/hidden.out", "-2"}});
  for (int t = 0; t < 4; ++t)
    writeFiles(root, {{"tests/t" + std::to_string(t) + ".in", std::to_string(t * 11)},
                      {"tests/t" + std::to_string(t) + ".out", std::to_string(t * 11)}});
  const std::string echoTwice = "Call ReadNumber\nStore n\nCall PrintNumber\nLoadImmediate 10\nWriteChar\n"
                                "Load n\nCall PrintNumber\nHalt\nn: word 0\n";
  writeFiles(root, {{"subs/a_good.s", kEcho}, {"subs/b_good.txt", assembled(kEcho)},
                    {"subs/c_folder/program.s", kEcho}, {"subs/d_twice.s", echoTwice},
                    {"subs/e_wrong.s", "Call ReadNumber\nAdd one\nCall PrintNumber\nHalt\none: word 1\n"},
                    {"subs/f_loop.s", "loop: Jump loop\n"}, {"subs/g_broken.s", "Load nowhere\nFrobnicate 3\n"},
                    {"subs/h_garbled.txt", "000: 16950\n001: 99999999999\n"},
                    {"subs/i_fault.s", "Pop\n"}, {"subs/j_unwritten.s", "Load 60\nCall PrintNumber\nHalt\n"},
                    {"subs/k_good.s", kEcho}, {"subs/l_wrong.txt", assembled("Call ReadNumber\nHalt\n")},
                    {"subs/m_good.s", kEcho}, {"subs/README", "notes"}, {"subs/n_backup.s~", kEcho},
                    {"subs/o_empty/notes", ""}});
  TestOptions o;
  o.paths = {(root / "tests").string()};
  o.submissionsFolder = (root / "subs").string();
  o.check = true;
  o.playgroundUrl = "http://127.0.0.1:8000/";
  for (ReportFormat format : {ReportFormat::Text, ReportFormat::Json, ReportFormat::Junit, ReportFormat::Tap,
                              ReportFormat::Html, ReportFormat::Gradescope, ReportFormat::PrairieLearn,
                              ReportFormat::Classroom}) {
    SCOPED_TRACE(static_cast<int>(format));
    o.format = format;
    // The platforms' files take one submission: the one that cannot run
    // and then one that fails.
    const bool platform = onePerRun(format);
    o.submissionsFolder = platform ? "" : (root / "subs").string();
    for (const char* single : {"g_broken.s", "e_wrong.s"}) {
      o.programs = platform ? std::vector<std::string>{(root / "subs" / single).string()} : std::vector<std::string>{};
      o.jobs = 1;
      int status = 0;
      const std::string one = report(o, status);
      EXPECT_EQ(status, 1);
      if (format == ReportFormat::Text) {
        EXPECT_NE(one.find("skipped README: a note"), std::string::npos) << one;
        EXPECT_NE(one.find("note: "), std::string::npos) << one;  // --check's finding
        EXPECT_TRUE(one.ends_with("failed in 13 submissions\n")) << one;
      }
      for (unsigned jobs : {2u, 3u, 4u, 16u}) {
        SCOPED_TRACE(jobs);
        o.jobs = jobs;
        EXPECT_EQ(timeless(format, report(o, status)), timeless(format, one));
      }
      if (!platform) break;
    }
  }
}

TEST(ToolsTestRunner, DifferenceShowsTheFirstDifferingByteInContext) {
  // The o of world is byte 8, counting the line end as byte 6. The caret is set by the escaped
  // text, where that line end takes two characters.
  EXPECT_EQ(describeDifference("Hello\nworld\n", "Hello\nwOrld\n"),
            "output differs at byte 8 (line 2, column 2)\n"
            "  expected: \"Hello\\nworld\\n\"\n"
            "  actual:   \"Hello\\nwOrld\\n\"\n"
            "                     ^\n");
  // The missing byte is the one reported: the output has 2 bytes, so it ends at byte 3, where the
  // c should be.
  EXPECT_EQ(describeDifference("abc", "ab"),
            "output ends at byte 3 of 3 expected (line 1, column 3)\n"
            "  expected: \"abc\"\n"
            "  actual:   \"ab\" (ends here)\n"
            "               ^\n");
  // The length is given because the actual output holds a 0 byte. Bytes that cannot be printed are
  // shown as \x and two hex digits.
  EXPECT_EQ(describeDifference("ab", std::string("ab\0\xe9", 4)),
            "output goes on after the 2 expected bytes (line 1, column 3)\n"
            "  expected: \"ab\" (ends here)\n"
            "  actual:   \"ab\\x00\\xe9\"\n"
            "               ^\n");
  // Long outputs show the bytes around the difference only.
  const std::string base(100, 'x');
  // The difference is at byte 101, after 100 equal bytes. 24 bytes are shown on either side of it,
  // and the dots outside the quotes mark what was cut.
  const std::string text = describeDifference(base + "A" + base, base + "B" + base);
  EXPECT_EQ(text.substr(0, text.find('\n')), "output differs at byte 101 (line 1, column 101)");
  const std::string around(24, 'x');
  EXPECT_NE(text.find("  expected: ...\"" + around + "A" + around + "\"...\n"), std::string::npos) << text;
  // The caret stands under the differing byte of the actual line.
  const std::size_t actualLine = text.find("  actual:   ");
  // The text ends in a caret and a line end, so the search starts at the caret and goes back to
  // the line end before it; the next position begins the caret line.
  const std::size_t caretLine = text.rfind('\n', text.size() - 2) + 1;
  ASSERT_NE(actualLine, std::string::npos) << text;
  // Both sides are distances from the start of their own line, so equal values mean that the caret
  // is right below the B.
  EXPECT_EQ(text.find_first_not_of(' ', caretLine) - caretLine, text.find('B', actualLine) - actualLine) << text;
  EXPECT_TRUE(text.ends_with("^\n")) << text;
}

TEST(ToolsTestRunner, OutputIsComparedAsItComesInPiecesOfAnySize) {
  // The check keeps only the bytes the report shows, wherever the pieces
  // of the output begin and end: its report is the one of the whole output.
  const std::string expected = std::string(70, 'e') + "\nmiddle\n" + std::string(70, 'f');
  // Equal, cut short, too long, different in the middle, empty, and different from the first byte.
  // In the fourth the E is byte 77, and the text after it differs in length too.
  const std::vector<std::string> actuals = {
      expected, expected.substr(0, 100), expected + "more", std::string(70, 'e') + "\nmiddlE\n" + std::string(90, 'g'),
      "", "x"};
  for (const std::string& actual : actuals) {
    // 1000 is more than the longest output, 168 bytes, so that size gives it in one write; size 1
    // splits it at each possible place.
    for (std::size_t piece : {1u, 3u, 7u, 64u, 1000u}) {
      SCOPED_TRACE(actual.size());
      SCOPED_TRACE(piece);
      // The limit of 1 MiB is far above these outputs, so it plays no part in the result.
      OutputCheck check(expected, 1 << 20);
      // The last piece may be shorter than the rest. The empty output makes no write at all, and
      // the check must still report it.
      for (std::size_t at = 0; at < actual.size(); at += piece)
        check.write(actual.data() + at, std::min(piece, actual.size() - at));
      EXPECT_EQ(check.matches(), actual == expected);
      EXPECT_EQ(check.difference(), actual == expected ? "" : describeDifference(expected, actual));
    }
  }
}

// A case with nothing else to watch runs in stretches (compiled code where
// there is a compiler) that cannot take its output past the limit, and under
// the watch of every step near it: wherever the limit or the step budget
// falls, it ends at the step, with the detail, of a run watched at every
// step (here for its counts).
TEST(ToolsTestRunner, CasesRunInStretchesEndWhereWatchedOnesEnd) {
  TempDir tmp;
  const auto strings = [](int count, std::size_t length) {
    return "loop: LoadImmediate text\nCall PrintString\nLoad count\nSubtract one\nStore count\n"
           "JumpIfPositive loop\nHalt\ncount: word " + std::to_string(count) + "\none: word 1\ntext: string \"" +
           std::string(length, 'x') + "\"\n";
  };
  writeFiles(tmp.path(), {{"long/program.s", strings(40000, 790)}, {"long/expected", "xxx"},
                          {"short/program.s", strings(400000, 3)}, {"short/expected", "xxx"}});
  const struct {
    const char* test;
    std::uint64_t outputLimit;
    std::uint64_t steps;
  } cases[] = {
      {"long", 1000, 10'000'000},           // past the limit at once: watched from the start
      {"long", 20'000'000, 10'000'000},     // stretches, then watched up to the limit
      {"long", 1'000'000'000, 10'000'000},  // halts within both
      {"long", 1'000'000'000, 100'003},     // the step budget ends it
      {"short", 1'000'000, 10'000'000},
      {"short", 10'000'000, 1'799'999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.test) + ", output limit " + std::to_string(c.outputLimit) + ", steps " +
                 std::to_string(c.steps));
    RunLimits limits;
    limits.outputLimit = c.outputLimit;
    limits.steps = c.steps;
    const fs::path dir = fs::path(tmp.path()) / c.test;
    const PreparedProgram program = prepareProgram({dir / "program.txt", dir / "program.s"}, limits.inputLimit);
    const TestFiles files{dir / "input", dir / "expected", dir / "status"};
    const CaseRun run = runTest(program, files, limits);
    analysis::RunCounts counts;
    const CaseRun watched = runTest(program, files, limits, {&counts, nullptr, {}});
    // And compiled from its first step, as a test known to run long is.
    const CaseRun known = runTest(program, files, limits, {nullptr, nullptr, {}, true});
    for (const CaseRun* other : {&watched, &known}) {
      EXPECT_EQ(run.outcome, other->outcome);
      EXPECT_EQ(run.steps, other->steps);
      EXPECT_EQ(run.detail, other->detail);
      EXPECT_EQ(run.difference, other->difference);
    }
  }
}

TEST(ToolsTestRunner, OutputPastTheLimitIsDroppedAndMarked) {
  OutputRecord record(10);
  record.write("12345678", 8);
  EXPECT_FALSE(record.tooLarge());
  // 8 + 3 bytes pass the limit of 10, so ab still fits and c is dropped. The write after it adds
  // nothing.
  record.write("abc", 3);
  EXPECT_TRUE(record.tooLarge());
  record.write("more", 4);
  EXPECT_EQ(record.text(), "12345678ab");
  // The size counts the bytes kept, not the 15 that were offered.
  EXPECT_EQ(record.size(), 10u);
}

TEST(ToolsTestRunner, TextReportLinesShowStepsAndIndentTheirDetail) {
  EXPECT_EQ(formatResult("a/b", {CaseOutcome::Passed, 12, "", ""}), "ok a/b (12 steps)\n");
  EXPECT_EQ(formatResult("a/b", {CaseOutcome::Passed, 1, "", ""}), "ok a/b (1 step)\n");
  // Detail lines after the first are indented by four spaces, so they cannot be taken for results
  // of their own. The line end that closes the detail is not doubled.
  EXPECT_EQ(formatResult("a/b", {CaseOutcome::Failed, 5, "first\nsecond\n", ""}),
            "FAIL a/b (5 steps): first\n    second\n");
  // A timeout shows no step count after the name, since its detail already gives the number.
  EXPECT_EQ(formatResult("a/b", {CaseOutcome::TimedOut, 9, "timeout: no halt within 9 steps", ""}),
            "FAIL a/b: timeout: no halt within 9 steps\n");
}

}  // namespace
}  // namespace decmach::tools
