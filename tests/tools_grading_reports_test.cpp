// Grading as the platforms and the students see it: submissions that cannot
// run, entries that are no programs, settings checked before anything runs,
// visibility, partial credit, the platforms' results files (read back with
// python's json), feedback with a reproduce line and share link, and the
// reports of shards merged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_tree.h"

namespace decmach::tools {
namespace {

namespace fs = std::filesystem;
using decmach::testing::ProcessResult;
using decmach::testing::readFile;
using decmach::testing::TempDir;
using decmach::testing::writeFiles;

// Doubles its input by adding the stored number to itself: 4 gives 8 and -3 gives -6, the two
// cases in SetUp. The data word stands after Halt so that it is never run as an instruction.
constexpr const char* kDouble = "Call ReadNumber\nStore n\nAdd n\nCall PrintNumber\nHalt\nn: word 0\n";

// A program that writes `text` whatever its input.
std::string printing(std::string_view text) {
  // Two instructions per character: "5" becomes LoadImmediate 53 and WriteChar, then the closing
  // Halt. The cast keeps bytes above 127 from turning into negative numbers where char is signed.
  std::string source;
  for (char c : text) source += "LoadImmediate " + std::to_string(static_cast<unsigned char>(c)) + "\nWriteChar\n";
  return source + "Halt\n";
}

ProcessResult python(const std::string& script, const std::string& input) {
  return decmach::testing::runProcess({"/usr/bin/env", "python3", "-c", script}, decmach::testing::withInput(input));
}

// Gives each test a temporary folder of its own with two cases and two submissions: alice.s passes
// both cases, bob.s prints 5 whatever the input and fails both. The tests add to these files or
// overwrite them, so their expected totals build on 2 passed and 2 failed.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFiles(root_, {
        {"tests/settings", "steps = 1000\n"},
        {"tests/double/one.in", "4"}, {"tests/double/one.out", "8"},
        {"tests/double/two.in", "-3"}, {"tests/double/two.out", "-6"},
        {"subs/alice.s", kDouble},
        {"subs/bob.s", printing("5")},
    });
  }
  // Runs the built program with the test command put in front, so the checks see its real exit
  // status and streams. args is a copy, and the insertion stays local.
  ProcessResult tool(std::vector<std::string> args) const {
    args.insert(args.begin(), {DECMACH_TOOLS_BINARY, "test"});
    return decmach::testing::runProcess(args);
  }
  std::string tests() const { return root_ + "/tests"; }
  std::string sub(const std::string& name) const { return root_ + "/subs/" + name; }

  // Declared before root_, because members are initialised in this order and root_ is made from
  // tmp_.path().
  TempDir tmp_;
  const std::string root_ = tmp_.path();
};

TEST_F(Reports, ASubmissionThatCannotRunIsOneProblemWithItsWholeMessage) {
  writeFiles(root_, {{"subs/broken.s", "Load nowhere\nFrobnicate 3\nStore\n"},
                     {"subs/garbled.txt", "000: 16950\n001: 99999999999\n"}});
  const auto text = tool({"--submissions", root_ + "/subs", tests()});
  EXPECT_EQ(text.status, 1);
  // Every line of the assembler's errors, once; the loader's line number.
  for (const char* piece : {"nowhere", "Frobnicate", "Store"}) {
    // The search starts at the heading, so a match above it does not count. With no heading the
    // inner find gives npos, the outer search from there finds nothing, and the check still fails.
    const std::size_t at = text.out.find(piece, text.out.find("not gradable: broken.s does not assemble\n"));
    EXPECT_NE(at, std::string::npos) << piece << "\n" << text.out;
  }
  EXPECT_NE(text.out.find("not gradable: garbled.txt does not load: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("garbled.txt does not load: Bad value in file at line 2.\n"), std::string::npos);
  EXPECT_EQ(text.out.find("malformed case"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("broken.s: 0 of 2 points, 0 passed, 2 failed (not gradable)\n"), std::string::npos);
  // alice.s passes 2; bob.s, broken.s and garbled.txt fail 2 each, since a submission that cannot
  // run still counts as failed in both tests.
  EXPECT_TRUE(text.out.ends_with("2 passed, 6 failed in 4 submissions\n")) << text.out;

  // JSON: gradable false with the message once; JUnit: one error carries it.
  const auto json = tool({"--format", "json", "--submissions", root_ + "/subs", tests()});
  // Prints the number of lines in a submission's message, counted as newlines plus one, and last
  // the number of tests whose output repeats the error. That 0 shows that the message stays with
  // the submission and is not copied into its tests.
  const auto check = python(
      "import json, sys\n"
      "for s in json.load(sys.stdin)['submissions']:\n"
      "    outputs = [t['output'] for t in s['tests']]\n"
      "    print(s['name'], s['gradable'], s['message'].count('\\n') + 1 if s['message'] else 0,\n"
      "          [t['status'] for t in s['tests']], sum('Frobnicate' in o for o in outputs))\n",
      json.out);
  EXPECT_EQ(check.out,
            "alice.s True 0 ['ok', 'ok'] 0\n"
            "bob.s True 0 ['fail', 'fail'] 0\n"
            "broken.s False 10 ['error', 'error'] 0\n"
            "garbled.txt False 1 ['error', 'error'] 0\n")
      << check.err << json.out;
  const auto junit = tool({"--format", "junit", "--program", sub("broken.s"), tests()});
  std::size_t count = 0;
  for (std::size_t at = junit.out.find("Frobnicate"); at != std::string::npos; at = junit.out.find("Frobnicate", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << junit.out;  // the error's line and its source line, in the first test's error alone
}

TEST_F(Reports, OnlyProgramsAreGradedAndTheRestListedOnceAsSkipped) {
  // The ending alone does not decide: readme.txt ends like a program text but is a note, dave.prog
  // is graded all the same, and the folder carol counts through its program.s while the folder
  // empty does not.
  writeFiles(root_, {{"subs/README.md", "# The class\n"}, {"subs/readme.txt", "notes\n"}, {"subs/alice.s~", kDouble},
                     {"subs/alice.s.orig", kDouble}, {"subs/bob.s.bak", kDouble}, {"subs/notes.pdf", "%PDF"},
                     {"subs/carol/program.s", kDouble}, {"subs/empty/notes", "nothing\n"},
                     {"subs/dave.prog", decmach::testing::assembled(kDouble)}});  // a program text all the same
  const auto r = tool({"--submissions", root_ + "/subs", tests()});
  EXPECT_EQ(r.status, 1);
  // starts_with pins the skipped entries ahead of the first submission and in byte order: capital
  // R comes before small a, and alice.s.orig before alice.s~ because '.' is lower than '~'.
  EXPECT_TRUE(r.out.starts_with("skipped README.md: a note, not a program\n"
                                "skipped alice.s.orig: an editor backup, not a program\n"
                                "skipped alice.s~: an editor backup, not a program\n"
                                "skipped bob.s.bak: an editor backup, not a program\n"
                                "skipped empty: a folder without program.txt or program.s\n"
                                "skipped notes.pdf: not a program: a submission is a program text (.txt), a source "
                                "(.s) or a folder holding one\n"
                                "skipped readme.txt: a note, not a program\n"
                                "submission alice.s\n"))
      << r.out;
  EXPECT_NE(r.out.find("dave.prog: 2 of 2 points"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("6 passed, 2 failed in 4 submissions\n")) << r.out;
  const auto tap = tool({"--format", "tap", "--submissions", root_ + "/subs", tests()});
  // The TAP plan counts 4 submissions times 2 tests, and the skipped entries follow as comment
  // lines, which a TAP reader does not count as tests.
  EXPECT_NE(tap.out.find("1..8\n# skipped README.md: a note, not a program\n"), std::string::npos) << tap.out;
}

TEST_F(Reports, ValidateReadsEverythingRunsNothingAndListsEachProblem) {
  EXPECT_EQ(tool({"--validate", "--submissions", root_ + "/subs", tests()}).out,
            "0 problems in 2 tests and 2 submissions\n");
  writeFiles(root_, {{"tests/settings", "steps = 1000\nstepz = 5\n"},
                     {"tests/double/two.settings", "visibility = secret\n\npoints 3\n"},
                     {"tests/double/three.in", "1"},
                     {"tests/double/four.in", "2"}, {"tests/double/four.out", "4"}, {"tests/double/four.status", "x\n"},
                     {"subs/notes.pdf", "%PDF"}, {"subs/README", "read me"}});
  const auto r = tool({"--validate", "--submissions", root_ + "/subs", "--program", sub("nobody.s"), tests()});
  EXPECT_EQ(r.status, 2);
  const std::string t = tests();
  // The whole text is compared, so the order counts too. notes.pdf, merely skipped in a graded
  // run, is a problem here, while README as a note adds no line; the 7 is the number of lines
  // above it.
  EXPECT_EQ(r.out,
            t + "/settings:2: unknown key 'stepz' (the keys: steps, points, max-steps, output-limit, input-limit, "
                "visibility, hide-expected, partial)\n" +
            t + "/double/two.settings:1: visibility needs visible, hidden, after_due_date or after_published, not "
                "'secret'\n" +
            t + "/double/two.settings:3: expected 'key = value'\n" +
            t + "/double/four.status: the four.status file holds no exit status 0..255\n" +
            t + "/double/three.out: a test without expected output (--record writes it)\n" +
            sub("nobody.s") + ": no such file: " + sub("nobody.s") + "\n" +
            sub("notes.pdf") + ": not a program: a submission is a program text (.txt), a source (.s) or a folder "
                               "holding one\n"
            "7 problems in 4 tests and 3 submissions\n");
  EXPECT_EQ(r.err, "");
  // Tests that bring their own program: the program is checked too.
  writeFiles(root_, {{"own/program.s", "Frobnicate\n"}, {"own/a.in", "1"}, {"own/a.out", "2"}});
  const auto own = tool({"--validate", root_ + "/own"});
  EXPECT_EQ(own.status, 2);
  EXPECT_TRUE(own.out.starts_with(root_ + "/own: program.s does not assemble\n  program.s:1:1: error: unknown mnemonic"))
      << own.out;
  EXPECT_TRUE(own.out.ends_with("1 problem in 1 test\n")) << own.out;
}

TEST_F(Reports, HiddenTestsShowTheirNamesOnlyAndHideExpectedShowsOnlyThatItFailed) {
  writeFiles(root_, {{"tests/secret/settings", "visibility = after_due_date\n"},
                     {"tests/secret/big.in", "21"}, {"tests/secret/big.out", "42"},
                     {"tests/blind/settings", "hide-expected = yes\n"},
                     {"tests/blind/x.in", "5"}, {"tests/blind/x.out", "10"}});
  const std::string blind = tests() + "/blind/x";
  const std::string secret = tests() + "/secret/big";
  for (const char* format : {"text", "tap", "junit"}) {
    SCOPED_TRACE(format);
    const auto r = tool({"--format", format, "--program", sub("bob.s"), tests()});
    EXPECT_NE(r.out.find("failed (details hidden)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the output or the exit status is not the one expected"), std::string::npos) << r.out;
    // The name of a hidden test stays visible. The values searched for below carry their quotes,
    // as the report shows them, so that a bare 10 or 42 in a temporary path or a time does not
    // count as a leak; the .in names would come from a reproduce line.
    EXPECT_NE(r.out.find(secret), std::string::npos);
    // Neither test's input or expected output, nor a way to get them.
    for (const char* leak : {"\"21\"", "\"42\"", "\"10\"", "x.in", "big.in"})
      EXPECT_EQ(r.out.find(leak), std::string::npos) << leak << "\n" << r.out;
  }
  // The platform that hides tests itself gets the visibility and the detail;
  // the hidden expected output stays out of every format.
  const auto gs = tool({"--format", "gradescope", "--program", sub("bob.s"), tests()});
  // The script keeps the part of the name after /tests/, as the part before it is a temporary
  // folder. The one True is for secret/big, whose expected 42 is passed on because its visibility
  // goes with it.
  const auto check = python(
      "import json, sys\n"
      "for t in json.load(sys.stdin)['tests']:\n"
      "    print(t['name'].split('/tests/')[1], t['visibility'], '\"42\"' in t['output'], '\"10\"' in t['output'])\n",
      gs.out);
  EXPECT_EQ(check.out,
            "blind/x visible False False\n"
            "double/one visible False False\n"
            "double/two visible False False\n"
            "secret/big after_due_date True False\n")
      << check.err << gs.out;
  const auto json = tool({"--format", "json", "--program", sub("bob.s"), tests()});
  // Within a JSON string the quotes are escaped, so the text looked for is backslash, quote, 10,
  // backslash, quote; a search for plain quotes would pass without proving a thing.
  EXPECT_EQ(json.out.find("\\\"10\\\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"visibility\":\"after_due_date\""), std::string::npos);
}

TEST_F(Reports, PartialCreditByLinesGivesAShareForEachMatchedLine) {
  // The case has no input file, just the four expected lines, worth 4 points. Besides exact.s, the
  // submissions differ from them in one way each: a wrong line, lines missing, a line too many, no
  // final newline, or the same lines moved down by one.
  writeFiles(root_, {{"lines/settings", "partial = lines\npoints = 4\n"},
                     {"lines/four.out", "1\n2\n3\n4\n"},
                     {"subs/exact.s", printing("1\n2\n3\n4\n")},
                     {"subs/third.s", printing("1\n2\n9\n4\n")},
                     {"subs/short.s", printing("1\n2\n")},
                     {"subs/longer.s", printing("1\n2\n3\n4\n5\n")},
                     {"subs/noend.s", printing("1\n2\n3\n4")},
                     {"subs/shifted.s", printing("0\n1\n2\n3\n4\n")}});
  fs::remove(root_ + "/subs/alice.s");
  fs::remove(root_ + "/subs/bob.s");
  const auto r = tool({"--format", "json", "--submissions", root_ + "/subs", root_ + "/lines"});
  const auto check = python(
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "for s in d['submissions']:\n"
      "    t = s['tests'][0]\n"
      "    print(s['name'], t['status'], t['score'], t['max_score'], t['lines_matched'], t['lines_total'],\n"
      "          t['output'].splitlines()[-2] if t['status'] != 'ok' else '')\n"
      "print(d['score'], d['max_score'])\n",
      r.out);
  // The score is the points times matched lines over the longer of the two line counts: longer.s
  // gets 4 * 4 / 5 = 3.2. Lines are compared by position, so shifted.s matches none of 5, and a
  // last line without its newline is no match, so noend.s gets 3. The sum is 4 + 3.2 + 3 + 0 + 2 +
  // 3 = 15.2.
  EXPECT_EQ(check.out,
            "exact.s ok 4 4 4 4 \n"
            "longer.s fail 3.2 4 4 5 4 of 5 lines matched\n"  // a line too many costs as one too few
            "noend.s fail 3 4 3 4 3 of 4 lines matched\n"
            "shifted.s fail 0 4 0 5 0 of 5 lines matched\n"
            "short.s fail 2 4 2 4 2 of 4 lines matched\n"
            "third.s fail 3 4 3 4 3 of 4 lines matched\n"
            "15.2 24\n")
      << check.err << r.out;
  const auto text = tool({"--submissions", root_ + "/subs", root_ + "/lines"});
  // A share of the points does not make a test pass: it still counts as failed.
  EXPECT_NE(text.out.find("third.s: 3 of 4 points, 0 passed, 1 failed\n"), std::string::npos) << text.out;
}

TEST_F(Reports, EachPlatformGetsTheResultsFileItReads) {
  // Two cases of 3 points and one of the default 1 make a maximum of 7. broken.s brings in the
  // third outcome besides pass and fail.
  writeFiles(root_, {{"tests/double/settings", "points = 3\n"}, {"tests/secret/settings", "visibility = hidden\n"},
                     {"tests/secret/big.in", "21"}, {"tests/secret/big.out", "42"},
                     {"subs/broken.s", "Frobnicate\n"}});
  // Each fixture is the platform's documented fields with their types; the
  // script checks every field of ours is one of them and the values agree.
  const std::string fixtures =
      "import json, sys, base64\n"
      "fmt, text = sys.argv[1], sys.stdin.read()\n"
      "num = (int, float)\n"
      "documented = {\n"
      " 'gradescope': ({'score': num, 'execution_time': num, 'output': str, 'tests': list},\n"
      "                {'name': str, 'score': num, 'max_score': num, 'status': str, 'output': str, 'visibility': str}),\n"
      " 'prairielearn': ({'gradable': bool, 'score': num, 'message': str, 'output': str, 'tests': list},\n"
      "                  {'name': str, 'points': num, 'max_points': num, 'message': str, 'output': str}),\n"
      " 'classroom': ({'version': int, 'status': str, 'max_score': num, 'tests': list},\n"
      "               {'name': str, 'status': str, 'message': str, 'score': num, 'execution_time': num}),\n"
      "}[fmt]\n"
      "if fmt == 'classroom':\n"
      "    assert text.endswith('\\n') and '\\n' not in text[:-1]\n"
      "    text = base64.b64decode(text[:-1], validate=True).decode('utf-8')\n"
      "r = json.loads(text)\n"
      "for fields, obj in [(documented[0], r)] + [(documented[1], t) for t in r['tests']]:\n"
      "    assert set(obj) == set(fields), (set(obj) ^ set(fields))\n"
      "    for k, kind in fields.items(): assert isinstance(obj[k], kind), k\n"
      "def show(t): return ' '.join(str(t[k]) for k in ('status', 'score', 'points', 'max_score', 'max_points',\n"
      "                                                 'visibility') if k in t)\n"
      "print(*[r[k] for k in ('score', 'gradable', 'status', 'max_score') if k in r])\n"
      "for t in r['tests']: print(' ', t['name'].split('/tests/')[1], show(t))\n";
  // An expected text begins with the top-level fields its format has out of score, gradable,
  // status and max_score, so the first number differs in meaning: 7 points earned for gradescope,
  // the share 1.0 for prairielearn, the maximum 7 for classroom even when all tests fail.
  const struct {
    const char* format;
    const char* sub;
    const char* expected;
  } cases[] = {
      {"gradescope", "alice.s",
       "7\n  double/one passed 3 3 visible\n  double/two passed 3 3 visible\n  secret/big passed 1 1 hidden\n"},
      {"gradescope", "bob.s",
       "0\n  double/one failed 0 3 visible\n  double/two failed 0 3 visible\n  secret/big failed 0 1 hidden\n"},
      {"prairielearn", "alice.s", "1.0 True\n  double/one 3 3\n  double/two 3 3\n  secret/big 1 1\n"},
      {"prairielearn", "broken.s", "0.0 False\n  double/one 0 3\n  double/two 0 3\n  secret/big 0 1\n"},
      {"classroom", "alice.s", "pass 7\n  double/one pass 3\n  double/two pass 3\n  secret/big pass 1\n"},
      {"classroom", "bob.s", "fail 7\n  double/one fail 0\n  double/two fail 0\n  secret/big fail 0\n"},
      {"classroom", "broken.s", "error 7\n  double/one error 0\n  double/two error 0\n  secret/big error 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.sub);
    const auto r = tool({"--format", c.format, "--program", sub(c.sub), tests()});
    EXPECT_EQ(r.status, std::string(c.sub) == "alice.s" ? 0 : 1);
    // python() passes no arguments, and this script needs the format as argv[1] to choose its
    // field list. The field names must agree both ways, so a missing field fails as well as an
    // extra one.
    const auto check = decmach::testing::runProcess({"/usr/bin/env", "python3", "-c", fixtures, c.format},
                                                    decmach::testing::withInput(r.out));
    EXPECT_EQ(check.out, c.expected) << check.err << r.out;
  }
  // The reason a submission is not gradable reaches the student once.
  const auto pl = tool({"--format", "prairielearn", "--program", sub("broken.s"), tests()});
  const auto message = python("import json, sys\nr = json.load(sys.stdin)\nprint(r['message'].splitlines()[0])\n"
                              "print(sum('Frobnicate' in t['output'] for t in r['tests']))\n",
                              pl.out);
  EXPECT_EQ(message.out, "not gradable: broken.s does not assemble\n0\n") << pl.out;
  // One submission per run.
  for (const char* format : {"gradescope", "prairielearn", "classroom"}) {
    const auto many = tool({"--format", format, "--submissions", root_ + "/subs", tests()});
    EXPECT_EQ(many.status, 2);
    EXPECT_NE(many.err.find("this format grades one submission per run, not 3"), std::string::npos) << many.err;
  }
}

TEST_F(Reports, AFailureShowsTheInputAndTheLineThatReproducesIt) {
  std::string numbers;
  // The ten one-digit and thirty two-digit numbers with their spaces make 10 * 2 + 30 * 3 = 110
  // bytes, enough to pass the 64 after which the report cuts the input and gives its size.
  for (int i = 0; i < 40; ++i) numbers += std::to_string(i) + " ";
  writeFiles(root_, {{"tests/many/long.in", numbers}, {"tests/many/long.out", "12345"},
                     {"my subs/it's.s", printing("12x45")}});
  const auto r = tool({"--program", root_ + "/my subs/it's.s", "--playground-url", "https://example.org/play/",
                       tests() + "/many"});
  // Inside single quotes the shell takes an apostrophe as their end, so it is written as closing
  // quote, escaped apostrophe, opening quote.
  const std::string program = "'" + root_ + "/my subs/it'\\''s.s'";
  EXPECT_NE(r.out.find("input: \"" + numbers.substr(0, 64) + "\"... (" + std::to_string(numbers.size()) + " bytes)\n"),
            std::string::npos) << r.out;
  // Byte 3 is the first that differs, counted from 1; the path is quoted for the shell.
  EXPECT_NE(r.out.find("      reproduce: decmach-tools debug " + program + " --input " + tests() +
                       "/many/long.in --goto-output 3\n"),
            std::string::npos) << r.out;
  // The line, run by a shell as the student would paste it, stops the
  // debugger at the step that wrote that byte ('x').
  const std::size_t line = r.out.find("reproduce: ");
  ASSERT_NE(line, std::string::npos);
  const std::string command = r.out.substr(line + 11, r.out.find('\n', line) - line - 11);
  // With sh -c the words after the script become $0 and $1: the folder of the built program, put
  // first in PATH because the line names decmach-tools without a path, and the command, which eval
  // parses afresh so that its quoting is tested. withInput supplies the debugger's commands.
  const auto debugged = decmach::testing::runProcess(
      {"/bin/sh", "-c", "PATH=\"$0:$PATH\"; eval \"$1\"", fs::path(DECMACH_TOOLS_BINARY).parent_path().string(),
       command},
      decmach::testing::withInput("print acc\nquit\n"));
  EXPECT_EQ(debugged.status, 0) << debugged.err;
  // 120 is the code of 'x', still in acc at the WriteChar that writes the third byte.
  EXPECT_NE(debugged.out.find("WriteChar; acc=120 sp=900; writes output byte 3"), std::string::npos)
      << command << "\n" << debugged.out << debugged.err;
  // The share link carries the source and the input (base64url), the input marked complete.
  const std::size_t at = r.out.find("playground: https://example.org/play/#src=");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string link = r.out.substr(at + 12, r.out.find('\n', at) - at - 12);
  // The link keeps its data after the #, a part that browsers do not send to the server. Base64url
  // may lack its padding, so the script fills the text up to a multiple of 4, with two signs for a
  // length of 6, before decoding.
  const auto decoded = python(
      "import sys, base64, urllib.parse\n"
      "url = sys.stdin.read()\n"
      "q = urllib.parse.parse_qs(urllib.parse.urlsplit(url).fragment)\n"
      "d = lambda s: base64.urlsafe_b64decode(s + '=' * (-len(s) % 4)).decode()\n"
      "print(repr(d(q['src'][0])[:30]), repr(d(q['in'][0])[:9]), q['end'])\n",
      link);
  EXPECT_EQ(decoded.out, "'LoadImmediate 49\\nWriteChar\\nLoa' '0 1 2 3 4' ['1']\n") << decoded.err << link;
  // An output that stops short: the first missing byte; a status alone: no --goto-output.
  writeFiles(root_, {{"tests/many/long.out", "12x45678"}, {"tests/many/long.status", "3\n"}});
  // The program's 12x45 agrees with the first 5 bytes of 12x45678, so the place to stop is byte 6,
  // which is never written.
  const auto shorter = tool({"--program", root_ + "/my subs/it's.s", tests() + "/many"});
  EXPECT_NE(shorter.out.find("--goto-output 6\n"), std::string::npos) << shorter.out;
  // The output now matches, but long.status from the write before is still on disk and asks for
  // exit status 3, so the test fails by its status alone.
  writeFiles(root_, {{"tests/many/long.out", "12x45"}});
  const auto status = tool({"--program", root_ + "/my subs/it's.s", tests() + "/many"});
  EXPECT_NE(status.out.find("/many/long.in\n"), std::string::npos) << status.out;
  EXPECT_EQ(status.out.find("--goto-output"), std::string::npos) << status.out;
  // Only an address the page can be at.
  for (const char* url : {"javascript:alert(1)", "https://x.org/#a", "https://x.org/ a", ""})
    EXPECT_EQ(tool({"--playground-url", url, "--program", sub("bob.s"), tests()}).status, 2) << url;
}

TEST_F(Reports, MergedShardsGiveTheReportOfTheWholeRun) {
  // carol.s prints 8 and so passes double/one alone, dave.s does not assemble, and erin.s passes
  // both cases like alice.s: 5 submissions times 2 tests are 10 runs with a score of 2 + 0 + 1 + 0
  // + 2 = 5.
  writeFiles(root_, {{"subs/carol.s", printing("8")}, {"subs/dave.s", "Frobnicate\n"}, {"subs/erin.s", kDouble},
                     {"subs/README.md", "hi\n"}});
  TempDir out;
  const auto whole = tool({"--format", "json", "--submissions", root_ + "/subs", tests()});
  std::vector<std::string> merge = {"--merge"};
  for (const char* k : {"3", "1", "2"}) {  // in any order
    const auto part = tool({"--format", "json", "--shard", std::string(k) + "/3", "--submissions", root_ + "/subs", tests()});
    merge.push_back(out.write(std::string("part") + k + ".json", part.out));
  }
  const auto merged = tool(merge);
  EXPECT_EQ(merged.status, 1);  // as the whole run's
  // The same but for the times the runs took.
  const std::string same =
      "import json, sys\n"
      "def strip(d):\n"
      "    for s in d['submissions']:\n"
      "        for t in s['tests']: del t['seconds']\n"
      "    return d\n"
      "a, b = (strip(json.load(open(f))) for f in sys.argv[1:])\n"
      "print(a == b, [s['name'] for s in b['submissions']], b['runs'], b['score'], b['shard'], [s['name'] for s in b['skipped']])\n";
  // The first True means that the two reports agree in every field once the times are removed, not
  // just in those printed. The merged report calls itself shard 1 of 1, and README.md is listed
  // once although all three shards read the same folder.
  const auto check = decmach::testing::runProcess(
      {"/usr/bin/env", "python3", "-c", same, out.write("whole.json", whole.out), out.write("merged.json", merged.out)});
  EXPECT_EQ(check.out, "True ['alice.s', 'bob.s', 'carol.s', 'dave.s', 'erin.s'] 10 5 [1, 1] ['README.md']\n")
      << check.err << merged.out << merged.err;
  // Shards of tests (no submissions) merge too.
  std::vector<std::string> own = {"--merge"};
  // With kDouble the cases a and b pass and c fails, as 3 gives 6 and not 7: 3 runs with a score
  // of 2. The program is the tests' own, so the one submission has an empty name.
  writeFiles(root_, {{"own/program.s", kDouble}, {"own/a.in", "1"}, {"own/a.out", "2"}, {"own/b.in", "2"},
                     {"own/b.out", "4"}, {"own/c.in", "3"}, {"own/c.out", "7"}});
  for (const char* k : {"1", "2"})
    own.push_back(out.write(std::string("own") + k + ".json",
                            tool({"--format", "json", "--shard", std::string(k) + "/2", root_ + "/own"}).out));
  const auto ownWhole = tool({"--format", "json", root_ + "/own"});
  const auto ownMerged = tool(own);
  const auto ownCheck = decmach::testing::runProcess({"/usr/bin/env", "python3", "-c", same,
                                                      out.write("ownwhole.json", ownWhole.out),
                                                      out.write("ownmerged.json", ownMerged.out)});
  EXPECT_EQ(ownCheck.out, "True [''] 3 2 [1, 1] []\n") << ownCheck.out << ownCheck.err << ownMerged.out;

  // What cannot be merged says why, with status 2.
  const std::string p1 = out.path() + "/part1.json", p2 = out.path() + "/part2.json";
  const std::string other = out.write("half.json", tool({"--format", "json", "--shard", "1/2", "--submissions",
                                                         root_ + "/subs", tests()}).out);
  // One mistake per row. p1 and p2 are the first two shards of three; the row with p1 twice has
  // the right number of files, so counting them would not find the mistake. In typed.json the
  // format is a number, which must be refused like a wrong name.
  const struct {
    std::vector<std::string> files;
    const char* message;
  } wrong[] = {
      {{p1, p2}, "shard 3 of 3 is missing"},
      {{p1, p1, p2}, "shard 1 twice"},
      {{p1, other}, "a shard of 2, the others of 3"},
      {{out.write("text.json", "ok\n")}, "not JSON"},
      {{out.write("other.json", "{\"format\": \"something\"}")}, "not a report of 'test --format json'"},
      {{out.write("typed.json", "{\"format\": 7}")}, "typed.json: not a report of 'test --format json'"},
      {{out.path() + "/nowhere.json"}, "nowhere.json"},
  };
  for (const auto& w : wrong) {
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), w.files.begin(), w.files.end());
    const auto r = tool(args);
    EXPECT_EQ(r.status, 2) << w.message;
    EXPECT_NE(r.err.find(w.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The class's page, as a browser builds it: a row per submission with a cell
// per test coloured by result, each failure's feedback linked from its cell,
// and names that look like markup shown as text.
TEST_F(Reports, TheHtmlPageShowsTheClassAsABrowserReadsIt) {
  const char* chromium = "/usr/bin/chromium";
  if (!fs::exists(chromium)) GTEST_SKIP() << "no " << chromium << " (the web stage's install_dependencies.sh installs it)";
  // The first name holds a script tag that would set the page's title, a bare < and an &amp
  // without its semicolon, and still ends in .s like a source. carol.s gets the first of two lines
  // right, so 1 of the 2 points.
  writeFiles(root_, {{"subs/eve<script>document.title='x'<&amp.s", "Frobnicate\n"},
                     {"subs/carol.s", printing("1\n3\n")}, {"subs/README.md", "hi\n"},
                     {"tests/partial/settings", "partial = lines\npoints = 2\n"},
                     {"tests/partial/p.in", "4"}, {"tests/partial/p.out", "1\n2\n"}});
  const auto r = tool({"--format", "html", "--submissions", root_ + "/subs", tests()});
  EXPECT_EQ(r.status, 1);
  TempDir page;
  const std::string file = page.write("report.html", r.out);
  decmach::testing::ProcessOptions quiet;
  // --dump-dom prints the document after the browser has parsed it and run its scripts, so a name
  // taken as markup would show as a script element. The profile lies in the temporary folder, away
  // from the user's own.
  const auto dom = decmach::testing::runProcess(
      {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + page.path() + "/profile",
       "--dump-dom", "file://" + file},
      quiet);
  ASSERT_EQ(dom.status, 0) << dom.err;
  // Gathers the class and text of the td cells per row, joining text that arrives in pieces. Links
  // lose their leading # and must name an id on the page. The header row is left out, and of the
  // last two columns just the first, the points, is printed.
  const auto check = python(
      "import sys\n"
      "from html.parser import HTMLParser\n"
      "class P(HTMLParser):\n"
      "    def __init__(self):\n"
      "        super().__init__(); self.rows = []; self.tags = set(); self.cell = None; self.ids = set(); self.links = []\n"
      "        self.title = ''; self.intitle = False\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        a = dict(attrs); self.tags.add(tag)\n"
      "        if tag == 'title': self.intitle = True\n"
      "        if tag == 'tr': self.rows.append([])\n"
      "        if tag == 'td': self.cell = [a.get('class', ''), '']; self.rows[-1].append(self.cell)\n"
      "        if 'id' in a: self.ids.add(a['id'])\n"
      "        if tag == 'a': self.links.append(a['href'][1:])\n"
      "    def handle_endtag(self, tag):\n"
      "        if tag == 'td': self.cell = None\n"
      "        if tag == 'title': self.intitle = False\n"
      "    def handle_data(self, d):\n"
      "        if self.cell is not None: self.cell[1] += d\n"
      "        if self.intitle: self.title += d\n"
      "p = P(); p.feed(sys.stdin.read())\n"
      "assert 'script' not in p.tags, 'a name became markup'\n"
      "assert set(p.links) <= p.ids and p.links, 'a failure link leads nowhere'\n"
      "print(p.title)\n"
      "for row in p.rows[1:]:\n"
      "    print(row[0][1], ' '.join(c[0] + ':' + c[1] for c in row[1:-2]), '|', row[-2][1])\n",
      dom.out);
  // A cell reads class:score/points, and a total is out of 1 + 1 + 2 = 4. The unchanged title
  // shows that the script in the last name did not run, and that name comes back in full, so it
  // was escaped and not removed.
  EXPECT_EQ(check.out,
            "decmach-tools test report\n"
            "alice.s ok:1/1 ok:1/1 fail:0/2 | 2 of 4\n"
            "bob.s fail:0/1 fail:0/1 fail:0/2 | 0 of 4\n"
            "carol.s fail:0/1 fail:0/1 partial:1/2 | 1 of 4\n"
            "eve<script>document.title='x'<&amp.s (not gradable) error:0/1 error:0/1 error:0/2 | 0 of 4\n")
      << check.err << dom.out;
  // The failures' feedback and the skipped note are on the page.
  EXPECT_NE(dom.out.find("reproduce: decmach-tools debug"), std::string::npos);
  EXPECT_NE(dom.out.find("README.md: a note, not a program"), std::string::npos);
  EXPECT_NE(dom.out.find("unknown mnemonic or directive"), std::string::npos);
}

}  // namespace
}  // namespace decmach::tools
