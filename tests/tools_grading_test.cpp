// Grading a class with `test`: shared tests run against every submission,
// settings, scores, recording, the report formats (read back by real JSON
// and XML parsers), shards and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_tree.h"
#include "tools/test_runner/test_driver.h"

namespace decmach::tools {
namespace {

namespace fs = std::filesystem;
using decmach::testing::assembled;
using decmach::testing::readFile;
using decmach::testing::TempDir;
using decmach::testing::writeFiles;

// Reads a number, stores it in n and adds n to the accumulator, which still holds it, so 4 prints
// as 8. A Call of a built-in routine counts as one step, which makes this five steps up to Halt.
// The five instructions fill addresses 000 to 004 and put n at 005.
constexpr const char* kDouble = "Call ReadNumber\nStore n\nAdd n\nCall PrintNumber\nHalt\nn: word 0\n";

// A small class: three shared tests of "print twice the number read", worth
// 2, 2 and 1 points (the last must take at most 10 steps), and five
// submissions: right; wrong; right but slow; no program; a program text that
// no longer matches its source.
class Grading : public ::testing::Test {
 protected:
  // gtest calls this before each test body on a new fixture object. The settings test also calls
  // it by hand to undo its own edits, which works because it writes the same files and assigns the
  // same two options again. Files that a test added and other option fields are not reset.
  void SetUp() override {
    // Paths are relative to root_. A folder's settings cover the tests below it and three.settings
    // covers its one test, so double/one and double/two are worth 2 points and fast/three keeps
    // the default of 1. Bob adds 1 instead of doubling. Carol's eight NoOps bring her to 8 + 5 =
    // 13 steps, over the 10 that fast/three allows. Erin's text has 5 at address 007, where her
    // source leaves 0.
    writeFiles(root_, {
        {"tests/settings", "steps = 1000  # for every test below\n"},
        {"tests/double/settings", "points = 2\n"},
        {"tests/double/one.in", "4"}, {"tests/double/one.out", "8"},
        {"tests/double/two.in", "-3"}, {"tests/double/two.out", "-6"},
        {"tests/fast/three.in", "50"}, {"tests/fast/three.out", "100"},
        {"tests/fast/three.settings", "max-steps = 10\n"},
        {"subs/alice.s", kDouble},
        {"subs/bob.txt", assembled("Call ReadNumber\nAdd one\nCall PrintNumber\nHalt\none: word 1\n")},
        {"subs/carol/program.s", std::string("NoOp\nNoOp\nNoOp\nNoOp\nNoOp\nNoOp\nNoOp\nNoOp\n") + kDouble},
        {"subs/dave.md", "I could not do it\n"},
        {"subs/erin/program.s", kDouble},
        {"subs/erin/program.txt", assembled(std::string(kDouble) + "org 7\nword 5\n")},  // stale
    });
    // With a folder of submissions, the entries in it are graded under their plain names. Tests
    // that name programs themselves must clear submissionsFolder first.
    options_.paths = {tests()};
    options_.submissionsFolder = (fs::path(root_) / "subs").string();
  }
  std::string tests() const { return root_ + "/tests"; }
  // Grades inside the test process with whatever options_ holds now, and returns the report text
  // that the sink collected. The sink returns true so that the run goes on. The usage text is
  // dropped here, so a test that needs it calls runTests directly.
  std::string run(int& status) {
    std::string out, usage;
    status = runTests(options_, [&out](std::string_view text) { out += text; return true; }, usage);
    return out;
  }
  // Runs the built command as a child process, which shows the exit status and keeps standard
  // output and standard error apart. It does not look at options_, so the caller passes each path
  // and flag as an argument.
  decmach::testing::ProcessResult tool(std::vector<std::string> args) {
    args.insert(args.begin(), {DECMACH_TOOLS_BINARY, "test"});
    return decmach::testing::runProcess(args);
  }

  // tmp_ must stay declared before root_, because members are initialised in the order of their
  // declaration and root_ takes its value from tmp_.path().
  TempDir tmp_;
  const std::string root_ = tmp_.path();
  TestOptions options_;
};

// Compares the whole text report, so the order counts too: skipped entries first, then the
// submissions by name, then the totals. Four graded submissions with three tests give 12 runs, of
// which alice passes 3 and carol 2, hence 5 passed and 7 failed.
TEST_F(Grading, EverySubmissionRunsEveryTestAndGetsItsScore) {
  int status = 0;
  const std::string t = tests();
  const std::string sub = root_ + "/subs/";
  // Where outputs differ, the reproduce line ends with --goto-output and the number of the first
  // differing byte: -6 against -2 share the minus sign, so that is byte 2. Carol's output is right
  // and her failure is the step count, so her line has no such option.
  EXPECT_EQ(run(status),
            "skipped dave.md: not a program: a submission is a program text (.txt), a source (.s) or a folder "
            "holding one\n"
            "submission alice.s\n"
            "  ok " + t + "/double/one (5 steps)\n"
            "  ok " + t + "/double/two (5 steps)\n"
            "  ok " + t + "/fast/three (5 steps)\n"
            "alice.s: 5 of 5 points, 3 passed, 0 failed\n"
            "submission bob.txt\n"
            "  FAIL " + t + "/double/one (4 steps): input: \"4\"\n"
            "      output differs at byte 1 (line 1, column 1)\n"
            "        expected: \"8\"\n"
            "        actual:   \"5\"\n"
            "                   ^\n"
            "      reproduce: decmach-tools debug " + sub + "bob.txt --input " + t + "/double/one.in --goto-output 1\n"
            "  FAIL " + t + "/double/two (4 steps): input: \"-3\"\n"
            "      output differs at byte 2 (line 1, column 2)\n"
            "        expected: \"-6\"\n"
            "        actual:   \"-2\"\n"
            "                    ^\n"
            "      reproduce: decmach-tools debug " + sub + "bob.txt --input " + t + "/double/two.in --goto-output 2\n"
            "  FAIL " + t + "/fast/three (4 steps): input: \"50\"\n"
            "      output differs at byte 1 (line 1, column 1)\n"
            "        expected: \"100\"\n"
            "        actual:   \"51\"\n"
            "                   ^\n"
            "      reproduce: decmach-tools debug " + sub + "bob.txt --input " + t + "/fast/three.in --goto-output 1\n"
            "bob.txt: 0 of 5 points, 0 passed, 3 failed\n"
            "submission carol\n"
            "  ok " + t + "/double/one (13 steps)\n"
            "  ok " + t + "/double/two (13 steps)\n"
            "  FAIL " + t + "/fast/three (13 steps): input: \"50\"\n"
            "      too slow: 13 steps, at most 10 allowed\n"
            "      reproduce: decmach-tools debug " + sub + "carol/program.s --input " + t + "/fast/three.in\n"
            "carol: 4 of 5 points, 2 passed, 1 failed\n"
            "submission erin\n"
            "  not gradable: program.txt and program.s do not agree: at address 007 program.txt holds 5, program.s "
            "assembles to 0\n"
            "  FAIL " + t + "/double/one: not run: the program cannot run\n"
            "  FAIL " + t + "/double/two: not run: the program cannot run\n"
            "  FAIL " + t + "/fast/three: not run: the program cannot run\n"
            "erin: 0 of 5 points, 0 passed, 3 failed (not gradable)\n"
            "5 passed, 7 failed in 4 submissions\n");
  EXPECT_EQ(status, 1);
}

// Programs named one by one are reported under the path that was given, not under the bare entry
// name that a submissions folder yields.
TEST_F(Grading, ProgramsGivenOneByOneAndTheirOwnFolders) {
  options_.submissionsFolder.clear();
  // The slash at the end of carol/ is deliberate: the report is expected to name the folder
  // without it.
  options_.programs = {root_ + "/subs/alice.s", root_ + "/subs/carol/"};
  int status = 0;
  const std::string out = run(status);
  EXPECT_NE(out.find("submission " + root_ + "/subs/alice.s\n"), std::string::npos) << out;
  EXPECT_NE(out.find(root_ + "/subs/carol: 4 of 5 points"), std::string::npos) << out;
  EXPECT_EQ(status, 1);
  options_.programs = {root_ + "/subs/alice.s"};
  // A single submission takes the singular in the last line. run has returned, and so has set
  // status, before the next statement checks it.
  EXPECT_TRUE(run(status).ends_with("3 passed, 0 failed in 1 submission\n"));
  EXPECT_EQ(status, 0);
  // Where a program text and its source agree, the text runs.
  writeFiles(root_, {{"subs/erin/program.txt", assembled(kDouble)}});
  // erin/program.txt now holds the same words as program.s, so the pair is gradable and earns 2 +
  // 2 + 1 points. A program path that does not exist is reported as a submission that is not
  // gradable, and the program beside it is still graded.
  options_.programs = {root_ + "/subs/erin", root_ + "/subs/nobody.s"};
  const std::string both = run(status);
  EXPECT_NE(both.find(root_ + "/subs/erin: 5 of 5 points"), std::string::npos) << both;
  EXPECT_NE(both.find("not gradable: no such file: " + root_ + "/subs/nobody.s"), std::string::npos) << both;
}

TEST_F(Grading, BadSettingsRefuseTheRunWithTheFilesPathAndLine) {
  const struct {
    const char* file;
    const char* text;
    const char* problem;
  } cases[] = {
      {"tests/double/settings", "points = two\n", "double/settings:1: points needs a count, not 'two'"},
      {"tests/double/settings", "\n# fine\nstepz = 5\n", "double/settings:3: unknown key 'stepz'"},
      {"tests/double/settings", "steps 5\n", "double/settings:1: expected 'key = value'"},
      {"tests/fast/three.settings", "output-limit = 1Q\n", "fast/three.settings:1: output-limit needs a byte count"},
      {"tests/double/settings", "visibility = secret\n", "double/settings:1: visibility needs visible, hidden"},
      {"tests/double/settings", "hide-expected = maybe\n", "double/settings:1: hide-expected needs yes or no"},
      {"tests/double/settings", "partial = words\n", "double/settings:1: partial needs lines or exact"},
      // Points that a suite's sum could not hold.
      {"tests/double/settings", "points = 18446744073709551615\n",
       "double/settings:1: points is at most 1000000, not 18446744073709551615"},
      {"tests/fast/three.settings", "points = 1000001\n", "fast/three.settings:1: points is at most 1000000, not 1000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Puts back the settings files that the previous case spoiled. Without this, the output-limit
    // case in three.settings would still find the bad line 'steps 5' in double/settings, whose
    // problems are listed earlier, and the prefix check would fail.
    SetUp();
    writeFiles(root_, {{c.file, c.text}});
    int status = 0;
    std::string out, usage;
    // Calls runTests itself because run() would throw away the usage text, which is where problems
    // in the settings arrive.
    status = runTests(options_, [&out](std::string_view text) { out += text; return true; }, usage);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "");  // nothing ran: no student is charged for the teacher's typo
    EXPECT_TRUE(usage.starts_with(tests() + "/" + c.problem)) << usage;
  }
  // Every wrong line of every file, each once however many tests it covers;
  // the command says so on standard error with status 2.
  writeFiles(root_, {{"tests/double/settings", "points = 2\nstepz = 5\npoints = x\n"},
                     {"tests/fast/three.settings", "max-steps 10\n"}});
  const auto r = tool({"--submissions", root_ + "/subs", tests()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The order is by file and then by line, with the closing remark once at the end. Standard
  // output stays empty, so a report reader gets nothing rather than half a report.
  EXPECT_EQ(r.err, tests() + "/double/settings:2: unknown key 'stepz' (the keys: steps, points, max-steps, "
                   "output-limit, input-limit, visibility, hide-expected, partial)\n" +
                   tests() + "/double/settings:3: points needs a count, not 'x'\n" +
                   tests() + "/fast/three.settings:1: expected 'key = value'\n"
                   "nothing was run: the settings must be right first (--validate lists every problem)\n");
}

TEST_F(Grading, SettingsGiveTheStepBudgetAndTheOutputLimit) {
  // Writes one 'A' for every three steps and does not halt, so either the step budget or the
  // output limit has to end the run.
  writeFiles(root_, {{"subs/loop.s", "loop: LoadImmediate 65\nWriteChar\nJump loop\n"}});
  options_.submissionsFolder.clear();
  options_.programs = {root_ + "/subs/loop.s"};
  int status = 0;
  std::string out = run(status);
  EXPECT_NE(out.find("/double/one: input: \"4\"\n      timeout: no halt within 1000 steps\n"), std::string::npos) << out;
  // The nearer settings file wins over tests/settings: a million steps instead of 1000 leave room
  // for the output limit to strike first, and 1K means 1024 bytes.
  writeFiles(root_, {{"tests/double/settings", "steps = 1000000\noutput-limit = 1K\n"}});
  out = run(status);
  // The buffer holds 65536 bytes, which take 3 * 65536 = 196608 steps to write. The next byte
  // needs a LoadImmediate and a WriteChar, so the run ends at step 196610, far beyond the 1024
  // bytes allowed.
  EXPECT_NE(out.find("/double/one (196610 steps): input: \"4\"\n      output too large: more than 1024 bytes\n"),
            std::string::npos) << out;
  // The run stops when the output buffer (64 KiB) goes past the limit. The
  // limit on the command line is the default that settings override.
  options_.limits.outputLimit = 100;
  out = run(status);
  EXPECT_NE(out.find("/double/two (196610 steps): input: \"-3\"\n      output too large: more than 1024 bytes\n"),
            std::string::npos) << out;
  // fast/three has no output limit in its settings and so takes the 100 from the options. Its 1000
  // steps write 333 bytes, which is over 100 but does not fill the buffer, so the step budget ends
  // this run.
  EXPECT_NE(out.find("/fast/three: input: \"50\"\n      timeout: no halt within 1000 steps\n"), std::string::npos) << out;
}

TEST_F(Grading, AReadPastTheEndOfTheInputGetsTheEndOfInput) {
  // Reads two numbers where the input holds one; the second read fails and
  // leaves acc as it was, and so does a ReadChar, as in decmach at the end
  // of its input (the character cell still holds its first 0).
  writeFiles(root_, {{"own/program.s", "Call ReadNumber\nCall ReadNumber\nCall PrintNumber\nReadChar\nWriteChar\nHalt\n"},
                     {"own/only.in", "7"}, {"own/only.out", std::string("7\0", 2)}});
  // Fresh options name no program and no submissions folder, so the program.s in the tests' own
  // folder is what runs. The report then has neither submission lines nor points. The settings
  // under tests/ do not reach this folder.
  options_ = {};
  options_.paths = {root_ + "/own"};
  int status = 0;
  EXPECT_EQ(run(status), "ok " + root_ + "/own/only (6 steps)\n1 passed, 0 failed\n");
  EXPECT_EQ(status, 0);
}

TEST_F(Grading, RecordWritesExpectedFilesAndReplacesThemOnlyWithForce) {
  // These inputs have no .out file yet, so they are the ones to record, while the three tests from
  // SetUp already have theirs. Going by the contents, fault.in holds a plain 1 and runs to Halt,
  // and it is five.in with its 'x' that makes the reference fail.
  writeFiles(root_, {{"tests/new/four.in", "21"}, {"tests/new/five.in", "x"}, {"tests/new/fault.in", "1"}});
  // With 'x' the read fails and the accumulator stays 0, so JumpIfZero goes to bad, where Pop
  // finds an empty stack: three steps and status 1. The label bad is at address 006, the number in
  // the recorded message. An input of 0 would take the same path.
  writeFiles(root_, {{"ref/program.s", "Call ReadNumber\nJumpIfZero bad\nStore n\nAdd n\nCall PrintNumber\nHalt\n"
                                       "bad: Pop\nn: word 0\n"}});
  options_.submissionsFolder.clear();
  options_.programs = {root_ + "/ref"};
  options_.record = true;
  // With two jobs the runs may finish in another order, but the lines are still expected by test
  // name: fault, five, four.
  options_.jobs = 2;
  int status = 0;
  const std::string t = tests();
  EXPECT_EQ(run(status),
            "recorded " + t + "/new/fault (6 steps, status 0)\n"
            "recorded " + t + "/new/five (3 steps, status 1)\n"
            "recorded " + t + "/new/four (6 steps, status 0)\n"
            "3 recorded, 0 failed, 3 kept (they have expected output; --force replaces it)\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(t + "/new/four.out"), "42");
  // A run that ends with status 0 gets no .status file. Status 1 does get one, and the error
  // message is recorded as part of the expected output.
  EXPECT_FALSE(fs::exists(t + "/new/four.status"));
  EXPECT_EQ(readFile(t + "/new/five.out"), "Fatal Error:  Stack Underflow line 6\n");
  EXPECT_EQ(readFile(t + "/new/five.status"), "1\n");
  EXPECT_EQ(readFile(t + "/double/one.out"), "8");
  // The recorded tests pass against the reference; --force records all again.
  options_.record = false;
  // Uses the files just recorded, so new/five passes although the program fails in it: output and
  // status are both what was recorded. The reference takes at most 6 steps and so also keeps
  // within the 10 of fast/three.
  run(status);
  EXPECT_EQ(status, 0);
  // Spoils one expected file and changes one input, so that a forced recording has something to
  // repair. new/five now doubles 3 and halts normally, which makes its recorded status 1 out of
  // date. With force nothing is kept, so the last line has no 'kept' part.
  writeFiles(root_, {{"tests/double/one.out", "wrong"}, {"tests/new/five.in", "3"}});
  options_.record = options_.force = true;
  EXPECT_TRUE(run(status).ends_with("6 recorded, 0 failed\n"));
  EXPECT_EQ(readFile(t + "/double/one.out"), "8");
  EXPECT_EQ(readFile(t + "/new/five.status"), "0\n");  // a status file that was there is kept true
  // The reference program in another shard records nothing.
  options_.shard = options_.shards = 2;
  EXPECT_EQ(run(status), "0 recorded, 0 failed\n");
  options_.shard = options_.shards = 1;
  // A run that times out records nothing.
  options_.limits.steps = 2;
  // The settings file must be emptied because its 1000 steps would override the limit of 2 from
  // the options, and the runs would then halt and be recorded.
  writeFiles(root_, {{"tests/settings", ""}});
  EXPECT_NE(run(status).find("FAIL " + t + "/double/one: timeout: no halt within 2 steps\n"), std::string::npos);
  EXPECT_EQ(status, 1);
  // record and force are still set here, so the file survives because the run failed, not because
  // it was protected.
  EXPECT_EQ(readFile(t + "/double/one.out"), "8");
}

TEST_F(Grading, ShardsSplitTheSubmissionsIntoStableParts) {
  int status = 0;
  std::string all;
  // Shards count from 1. Gradable submissions are dealt out in turn: alice to 1, bob to 2, carol
  // to 3 and erin to 1 again. If dave.md took a place, erin would be the fifth and land in shard
  // 2.
  options_.shards = 3;
  for (std::size_t k = 1; k <= 3; ++k) {
    options_.shard = k;
    const std::string part = run(status);
    // Walks the report line by line and relies on it ending with a newline: the last find then
    // moves at to part.size() and the loop ends. Without that newline, npos + 1 would wrap to 0
    // and start over.
    for (std::size_t at = 0; at < part.size(); at = part.find('\n', at) + 1) {
      const std::string line = part.substr(at, part.find('\n', at) - at + 1);
      if (line.starts_with("submission ")) all += line;
    }
  }
  // alice, erin | bob | carol: every submission in exactly one part (dave.md
  // is no program, and in none).
  EXPECT_EQ(all, "submission alice.s\nsubmission erin\nsubmission bob.txt\nsubmission carol\n");
  options_.submissionsFolder.clear();
  options_.programs = {root_ + "/subs/alice.s"};
  options_.shard = 3;
  // shards is still 3, and the one program belongs to the first. A shard with no work must
  // succeed, or a class smaller than the number of shards would fail its build.
  EXPECT_EQ(run(status), "0 passed, 0 failed in 0 submissions\n");
  EXPECT_EQ(status, 0);
}

#ifdef DECMACH_TOOLS_BINARY
// Runs python3 on a script with the report on standard input.
decmach::testing::ProcessResult python(const std::string& script, const std::string& input) {
  // A failed assert in the script makes python3 exit with a status other than 0 and a traceback on
  // standard error, so callers check the status as well as the printed lines.
  return decmach::testing::runProcess({"/usr/bin/env", "python3", "-c", script},
                                      decmach::testing::withInput(input));
}

TEST_F(Grading, JsonReportParsesAndFollowsItsSchema) {
  const auto r = tool({"--format", "json", "--submissions", root_ + "/subs", tests()});
  EXPECT_EQ(r.status, 1);
  // The script asserts what must hold for any report, such as a submission's score being the sum
  // of its tests, and prints the fields whose values depend on this class. Running times vary, so
  // they are checked for not being negative and are not printed.
  const auto check = python(
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "assert d['format'] == 'decmach-test-report' and d['version'] == 2 and d['runs'] == 12\n"
      "assert d['skipped'] == [{'name': 'dave.md', 'reason': 'not a program: a submission is a program text (.txt), '\n"
      "                         'a source (.s) or a folder holding one'}]\n"
      "for s in d['submissions']:\n"
      "    assert s['score'] == sum(t['score'] for t in s['tests'])\n"
      "    assert s['max_score'] == sum(t['max_score'] for t in s['tests'])\n"
      "    for t in s['tests']:\n"
      "        assert t['status'] in ('ok', 'fail', 'timeout', 'error')\n"
      "        assert (t['status'] == 'ok') == (t['output'] == '')\n"
      "        assert t['seconds'] >= 0 and t['visibility'] == 'visible'\n"
      "        print(s['name'], t['name'].rsplit('/', 2)[-2:], t['status'], t['steps'], t['score'],\n"
      "              t['max_score'], t['difference'].splitlines()[0] if t['difference'] else None)\n"
      "    print(s['name'], s['gradable'], s['message'][:40])\n"
      "print(d['score'], d['max_score'], d['passed'], d['failed'])\n",
      r.out);
  EXPECT_EQ(check.status, 0) << check.err << r.out;
  // Carol's slow run is a fail without a difference, because her output matched. Erin's tests have
  // status error and 0 steps, since nothing ran. The last line adds up to 5 + 0 + 4 + 0 = 9 of 4 *
  // 5 = 20 points.
  EXPECT_EQ(check.out,
            "alice.s ['double', 'one'] ok 5 2 2 None\n"
            "alice.s ['double', 'two'] ok 5 2 2 None\n"
            "alice.s ['fast', 'three'] ok 5 1 1 None\n"
            "alice.s True \n"
            "bob.txt ['double', 'one'] fail 4 0 2 output differs at byte 1 (line 1, column 1)\n"
            "bob.txt ['double', 'two'] fail 4 0 2 output differs at byte 2 (line 1, column 2)\n"
            "bob.txt ['fast', 'three'] fail 4 0 1 output differs at byte 1 (line 1, column 1)\n"
            "bob.txt True \n"
            "carol ['double', 'one'] ok 13 2 2 None\n"
            "carol ['double', 'two'] ok 13 2 2 None\n"
            "carol ['fast', 'three'] fail 13 0 1 None\n"
            "carol True \n"
            "erin ['double', 'one'] error 0 0 2 None\n"
            "erin ['double', 'two'] error 0 0 2 None\n"
            "erin ['fast', 'three'] error 0 0 1 None\n"
            "erin False program.txt and program.s do not agree: \n"
            "9 20 5 7\n");
}

TEST_F(Grading, JunitReportIsXmlThatCountsFailuresAndErrors) {
  const auto r = tool({"--format=junit", "--submissions", root_ + "/subs", tests()});
  EXPECT_EQ(r.status, 1);
  // The skipped entries form a suite of their own at the front, which is taken off before the
  // submissions are checked but counts in the root's totals. Times are sums of printed decimals,
  // hence the tolerance. The 'is not None' tests matter because an ElementTree element without
  // children counts as false.
  const auto check = python(
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.fromstring(sys.stdin.read())\n"
      "assert root.tag == 'testsuites'\n"
      "suites = root.findall('testsuite')\n"
      "for key in ('tests', 'failures', 'errors', 'skipped'):\n"
      "    assert int(root.get(key)) == sum(int(s.get(key)) for s in suites), key\n"
      "assert abs(float(root.get('time')) - sum(float(s.get('time')) for s in suites)) < 1e-3\n"
      "skip = suites.pop(0)\n"
      "print(skip.get('name'), skip.get('skipped'), [(c.get('name'), c.find('skipped').get('message')[:12]) for c in skip])\n"
      "for s in suites:\n"
      "    cases = s.findall('testcase')\n"
      "    assert all(float(c.get('time')) >= 0 for c in cases)\n"
      "    assert abs(float(s.get('time')) - sum(float(c.get('time')) for c in cases)) < 1e-3\n"
      "    assert int(s.get('tests')) == len(cases)\n"
      "    assert int(s.get('failures')) == sum(c.find('failure') is not None for c in cases)\n"
      "    assert int(s.get('errors')) == sum(c.find('error') is not None for c in cases)\n"
      "    score = {p.get('name'): p.get('value') for p in s.find('properties')}\n"
      "    print(s.get('name'), s.get('tests'), s.get('failures'), s.get('errors'), score['score'], score['max_score'])\n"
      "    for c in cases:\n"
      "        bad = c.find('failure') if c.find('failure') is not None else c.find('error')\n"
      "        if bad is not None: print(' ', c.get('classname'), bad.get('type'), bad.get('message')[:24])\n",
      r.out);
  EXPECT_EQ(check.status, 0) << check.err << r.out;
  // A wrong or slow run is a failure, while a program that cannot run gives errors, so erin has 0
  // failures and 3 errors. Her first error carries the reason and the other two just say that they
  // were not run. The class name drops the extension that the suite name keeps.
  EXPECT_EQ(check.out,
            "skipped entries 1 [('dave.md', 'not a progra')]\n"
            "alice.s 3 0 0 5 5\n"
            "bob.txt 3 3 0 0 5\n"
            "  bob fail output differs at byte 1\n"
            "  bob fail output differs at byte 2\n"
            "  bob fail output differs at byte 1\n"
            "carol 3 1 0 4 5\n"
            "  carol fail too slow: 13 steps, at m\n"
            "erin 3 0 3 0 5\n"
            "  erin error not gradable: program.tx\n"
            "  erin error not run: the program can\n"
            "  erin error not run: the program can\n");
}

TEST_F(Grading, TapReportHasAPlanALinePerRunAndDiagnostics) {
  // In TAP a '#' after the description starts a directive, so a test name that contains one must
  // be written as \#. This test has no settings of its own and carries the default of 1 point.
  writeFiles(root_, {{"tests/fast/#4.in", "1"}, {"tests/fast/#4.out", "2"}});
  // Ten steps are too few for carol's 13, so both double tests time out. In fast/three the program
  // does halt, and it is the max-steps rule that fails it.
  writeFiles(root_, {{"tests/double/settings", "points = 2\nsteps = 10\n"}});
  const auto r = tool({"--format", "tap", "--program", root_ + "/subs/carol", tests()});
  EXPECT_EQ(r.status, 1);
  const std::string c = root_ + "/subs/carol: " + tests();
  const std::string debug = "reproduce: decmach-tools debug " + root_ + "/subs/carol/program.s --input " + tests();
  // The name #4 sorts before three. Points are 2 + 2 + 1 + 1 = 6, of which carol earns the 1 of
  // #4. The message is a quoted YAML string on one line, so its quotes and line ends must appear
  // escaped.
  EXPECT_EQ(r.out,
            "TAP version 13\n"
            "1..4\n"
            "# submission " + root_ + "/subs/carol\n"
            "not ok 1 - " + c + "/double/one\n"
            "  ---\n  status: timeout\n  steps: 10\n"
            "  message: \"input: \\\"4\\\"\\ntimeout: no halt within 10 steps\\n" + debug + "/double/one.in\"\n  ...\n"
            "not ok 2 - " + c + "/double/two\n"
            "  ---\n  status: timeout\n  steps: 10\n"
            "  message: \"input: \\\"-3\\\"\\ntimeout: no halt within 10 steps\\n" + debug + "/double/two.in\"\n  ...\n"
            "ok 3 - " + c + "/fast/\\#4\n"
            "not ok 4 - " + c + "/fast/three\n"
            "  ---\n  status: fail\n  steps: 13\n"
            "  message: \"input: \\\"50\\\"\\ntoo slow: 13 steps, at most 10 allowed\\n" + debug + "/fast/three.in\"\n  ...\n"
            "# " + root_ + "/subs/carol: 1 of 6 points\n"
            "# 1 passed, 3 failed\n");
}

// The standard TAP harness reads a whole class's report: every run counted,
// and each failure's YAML block read back with its message whole (quotes,
// backslashes of escaped output bytes, several lines, a program that does
// not assemble).
TEST_F(Grading, TheStandardHarnessReadsTheWholeTapReport) {
  // Loading the module in an empty script shows whether it is installed. GTEST_SKIP returns from
  // the test, so nothing below runs without it.
  if (decmach::testing::runProcess({"/usr/bin/env", "perl", "-MTAP::Parser", "-e", "1"}).status != 0)
    GTEST_SKIP() << "perl's TAP::Parser is not installed (scripts/install-dependencies.sh installs it)";
  // quote.s prints a double quote (34) and a backslash (92), the two characters that must be
  // escaped both in the difference and in the YAML string around it. broken.s has an undefined
  // label and an unknown instruction, so its message spans several lines.
  writeFiles(root_, {{"subs/quote.s", "LoadImmediate 34\nWriteChar\nLoadImmediate 92\nWriteChar\nHalt\n"},
                     {"subs/broken.s", "Load nowhere\nFrobnicate\n"}});
  const auto r = tool({"--format", "tap", "--submissions", root_ + "/subs", tests()});
  EXPECT_EQ(r.status, 1);
  TempDir tap;
  writeFiles(tap.path(), {{"report.tap", r.out}});
  // The script reads the file whole and lets the parser walk it. Line ends inside a message are
  // turned into '|', so that each YAML block prints as one line that can be searched for.
  const auto parsed = decmach::testing::runProcess(
      {"/usr/bin/env", "perl", "-MTAP::Parser", "-e",
       "local $/; open my $f, '<', $ARGV[0] or die; my $p = TAP::Parser->new({tap => <$f>});\n"
       "while (my $r = $p->next) {\n"
       "  print 'yaml ', $r->data->{status}, ': ', $r->data->{message} =~ s/\\n/|/gr, \"\\n\" if $r->is_yaml;\n"
       "}\n"
       "print 'planned ', $p->tests_planned, ' ran ', $p->tests_run, ' failed ', scalar($p->failed),\n"
       "  ' errors ', scalar($p->parse_errors), \"\\n\";\n",
       tap.path() + "/report.tap"});
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  // Six gradable submissions with three tests give 18 runs. Bob, broken, erin and quote fail all
  // three and carol fails one, which makes 13.
  EXPECT_NE(parsed.out.find("planned 18 ran 18 failed 13 errors 0\n"), std::string::npos) << parsed.out << r.out;
  // The escaped output bytes come back as they were written: \" and \\.
  EXPECT_NE(parsed.out.find("yaml fail: input: \"4\"|output differs at byte 1 (line 1, column 1)|"
                            "  expected: \"8\"|  actual:   \"\\\"\\\\\""),
            std::string::npos) << parsed.out;
  // The assembler's messages once, whole; its other tests only say they did not run.
  const std::size_t broken = parsed.out.find("yaml error: not gradable: broken.s does not assemble|");
  EXPECT_NE(broken, std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("nowhere", broken), std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("Frobnicate", broken), std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("yaml error: not run: the program cannot run\n", broken), std::string::npos);
  // prove itself, as CI runs it.
  const auto prove = decmach::testing::runProcess({"/usr/bin/env", "prove", "--exec", "cat", tap.path() + "/report.tap"});
  EXPECT_NE(prove.out.find("Tests=18"), std::string::npos) << prove.out << prove.err;
  EXPECT_EQ(prove.err.find("Bad plan"), std::string::npos) << prove.err;
}

TEST(GradingGuide, QuotesTheReportsOfItsClass) {
  // The guide's chapter for teachers shows what these commands print in
  // docs/class: its recording (of a copy without the expected files) and its
  // report.
  const std::string guide = readFile(decmach::testing::sourceDir() + "/docs/guide.md");
  const std::string classDir = decmach::testing::sourceDir() + "/docs/class";
  decmach::testing::ProcessOptions in;
  // The command runs inside the class folder so that its report shows short relative paths, as the
  // guide prints them.
  in.workingDirectory = classDir;
  const auto graded =
      decmach::testing::runProcess({DECMACH_TOOLS_BINARY, "test", "--submissions", "submissions", "tests"}, in);
  EXPECT_EQ(graded.status, 1);
  // The guide must contain the output word for word between its fences, so a change to the
  // report's wording or to docs/class needs the same change in the guide.
  EXPECT_NE(guide.find("```\n" + graded.out + "```\n"), std::string::npos) << graded.out;

  TempDir tmp;
  // Recording writes next to the tests, so it works on a copy and leaves the source tree alone.
  // The .out files are removed from the copy because recording without --force would keep them.
  fs::copy(classDir, tmp.path(), fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path() + "/tests"))
    if (entry.path().extension() == ".out") fs::remove(entry.path());
  in.workingDirectory = tmp.path();
  const auto recorded =
      decmach::testing::runProcess({DECMACH_TOOLS_BINARY, "test", "--record", "--program", "reference.s", "tests"}, in);
  EXPECT_EQ(recorded.status, 0);
  EXPECT_NE(guide.find("```\n" + recorded.out + "```\n"), std::string::npos) << recorded.out;
  // The file recorded from the reference must equal the one stored with the class, so an edit to
  // either shows up here.
  EXPECT_EQ(readFile(tmp.path() + "/tests/edge/wrap.out"), readFile(classDir + "/tests/edge/wrap.out"));
}

// Status 0 means that all runs passed, 1 that some failed, and 2 that the command could not start
// grading, as with a submissions folder that does not exist.
TEST_F(Grading, ExitStatusIsTheSameInEveryFormat) {
  for (const char* format : {"text", "json", "junit", "tap"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(tool({"--format", format, "--program", root_ + "/subs/alice.s", tests()}).status, 0);
    EXPECT_EQ(tool({"--format", format, "--program", root_ + "/subs/bob.txt", tests()}).status, 1);
    EXPECT_EQ(tool({"--format", format, "--submissions", root_ + "/nowhere", tests()}).status, 2);
  }
  // Each row needs at least two arguments, because the trace below reads wrong[0] and wrong[1].
  // The rows cover shards outside 1 to n, --force without --record, recording in a format other
  // than text or from two programs, a missing tests path, and a value given to a plain flag.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--format", "xml", tests()}, {"--shard", "0/2", tests()}, {"--shard", "3/2", tests()},
           {"--shard", "1", tests()}, {"--jobs", "0", tests()}, {"--output-limit", "lots", tests()},
           {"--force", tests()}, {"--record", "--format", "json", tests()},
           {"--record", "--program", "a.s", "--program", "b.s", tests()}, {"--program", "a.s"}, {"--record=1", tests()}}) {
    SCOPED_TRACE(wrong[0] + " " + wrong[1]);
    const auto r = tool(wrong);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: decmach-tools test"), std::string::npos) << r.err;
  }
}
#endif  // DECMACH_TOOLS_BINARY

}  // namespace
}  // namespace decmach::tools
