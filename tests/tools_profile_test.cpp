// decmach-tools profile as a process: decmach's dialogue and status, the
// report on standard error or in a file, its formats and the annotated source.
#ifdef DECMACH_TOOLS_BINARY

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/examples.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

namespace fs = std::filesystem;

// Runs the profile command as a child process and returns its output, error text and status. The
// binary and the subcommand are put in front of args, so a test spells out just what follows them.
// As args is taken by value, that insertion leaves the caller's vector as it was. The input
// becomes the child's standard input, empty by default.
ProcessResult profile(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), {DECMACH_TOOLS_BINARY, "profile"});
  ProcessOptions options;
  options.input = input;
  return runProcess(args, options);
}

// Runs the plain interpreter on the same program and input, giving the baseline that a profiled
// run has to match.
ProcessResult decmach(const std::string& program, const std::string& input) {
  ProcessOptions options;
  options.input = input;
  return runProcess({DECMACH_BINARY, program}, options);
}

// Counts down from 3 with a subroutine that prints each number.
constexpr char kCountdown[] =
    "        LoadImmediate 3\n"
    "loop:   Call show\n"
    "        Subtract one\n"
    "        JumpIfPositive loop\n"
    "        Halt\n"
    "show:   Call PrintNumber\n"
    "        Return\n"
    "one:    word 1\n";

// The baseline comes from one run of program.txt, and both the program text and the assembly
// source are held to it. An example whose two forms drift apart therefore fails here too.
TEST(ToolsProfile, RunsAsDecmachDoesWithTheReportOnStandardError) {
  for (const fs::path& dir : exampleDirs()) {
    SCOPED_TRACE(dir.string());
    const ExampleCase c = exampleCase(dir);
    const ProcessResult under = decmach((dir / "program.txt").string(), c.input);
    for (const char* file : {"program.txt", "program.s"}) {
      const ProcessResult r = profile({(dir / file).string()}, c.input);
      EXPECT_EQ(r.out, under.out);
      EXPECT_EQ(r.status, under.status);
      // With a start position of 0, rfind can match at index 0 alone, so this asks whether the
      // error text begins with the report.
      EXPECT_EQ(r.err.rfind("profile: ", 0), 0u) << r.err;
    }
  }
  // A fault keeps decmach's message and status; the report still comes.
  TempDir dir;
  // The Divide sits at address 1, which is the number in the expected message. It is also the
  // second instruction begun, and the report of 2 steps shows that the faulting instruction is
  // counted.
  const std::string faults = dir.write("f.s", "  LoadImmediate 1\n  Divide zero\n  Halt\nzero: word 0\n");
  const ProcessResult r = profile({faults});
  EXPECT_EQ(r.out, "Fatal Error:  Divide By Zero line 1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("profile: 2 steps\n"), std::string::npos) << r.err;
}

TEST(ToolsProfile, TextReportHasLinesHottestFirstAndSubroutines) {
  TempDir dir;
  const ProcessResult r = profile({dir.write("c.s", kCountdown)});
  EXPECT_EQ(r.out, "321");
  EXPECT_EQ(r.status, 0);
  // 1 + 3 * 3 in the loop, 2 in each of the 3 calls, and the Halt.
  EXPECT_EQ(r.err.rfind("profile: 17 steps\n", 0), 0u) << r.err;
  const std::size_t hot = r.err.find("c.s:2 ");
  const std::size_t cold = r.err.find("c.s:1 ");
  ASSERT_NE(hot, std::string::npos) << r.err;
  ASSERT_NE(cold, std::string::npos) << r.err;
  EXPECT_LT(hot, cold);
  // 3 of 17 steps is 17.6%. The spacing is part of the expectation, so a change of column widths
  // breaks this test.
  EXPECT_NE(r.err.find("         3   17.6%  c.s:2           loop:   Call show\n"), std::string::npos) << r.err;
  // Five instructions come before show, which puts it at address 005. Its 3 calls cost 2 steps
  // apiece, the Call PrintNumber and the Return, and 6 of 17 is 35.3%. Printing the number adds no
  // steps of its own.
  EXPECT_NE(r.err.find("         3          6   35.3%  show (005, c.s:6)\n"), std::string::npos) << r.err;
  // The data line never ran and is not listed.
  EXPECT_EQ(r.err.find("c.s:8"), std::string::npos) << r.err;
}

// A plain program text has no source lines or labels, so both tables fall back to addresses. Four
// instructions run once each, making every share 25.0%, and the subroutine at 003 is listed by its
// address alone.
TEST(ToolsProfile, WithoutNotesCountsByAddress) {
  TempDir dir;
  const ProcessResult r = profile({dir.write("p.txt", "000: 3002\n001: 16003\n002: 0\n003: 17000\n")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("address\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("         1   25.0%  003      Return\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("         1          1   25.0%  003\n"), std::string::npos) << r.err;
}

TEST(ToolsProfile, JsonReportInAFile) {
  TempDir dir;
  const std::string report = dir.path() + "/report.json";
  const ProcessResult r = profile({dir.write("c.s", kCountdown), "--format", "json", "--output", report});
  EXPECT_EQ(r.status, 0);
  // With --output the report goes to the file, and standard error must stay empty.
  EXPECT_EQ(r.err, "");
  const nlohmann::json j = nlohmann::json::parse(readFile(report));
  EXPECT_EQ(j["steps"], 17);
  // Seven of the eight source lines ran, the data line being left out. Five have count 3 and two
  // have count 1, which adds up to 17, so index 0 must hold a 3 and index 6 a 1. The size is
  // asserted because those indexes are read next.
  ASSERT_EQ(j["lines"].size(), 7u);
  EXPECT_EQ(j["lines"][0]["count"], 3);
  EXPECT_EQ(j["lines"][6]["count"], 1);
  EXPECT_EQ(j["lines"][0]["file"], "c.s");
  ASSERT_EQ(j["subroutines"].size(), 1u);
  EXPECT_EQ(j["subroutines"][0]["label"], "show");
  EXPECT_EQ(j["subroutines"][0]["calls"], 3);
  EXPECT_EQ(j["subroutines"][0]["steps"], 6);
  EXPECT_EQ(j["addresses"].size(), 7u);
}

TEST(ToolsProfile, AnnotatesTheSourceBesideAProgramText) {
  TempDir dir;
  const std::string source = dir.write("c.s", kCountdown);
  // The program text is written beside c.s under the same stem, which is how the next run can find
  // the source without being given its name.
  ASSERT_EQ(runProcess({DECMACH_TOOLS_BINARY, "asm", source, "-o", dir.path() + "/c.txt"}).status, 0);
  const ProcessResult r = profile({dir.path() + "/c.txt", "--annotate"});
  EXPECT_EQ(r.status, 0);
  // The listing keeps source order instead of hottest first, and a line that did not run has
  // blanks in place of a count. The whole text is compared, so nothing else may appear in it.
  EXPECT_EQ(r.err,
            "profile: 17 steps\n"
            "         1          LoadImmediate 3\n"
            "         3  loop:   Call show\n"
            "         3          Subtract one\n"
            "         3          JumpIfPositive loop\n"
            "         1          Halt\n"
            "         3  show:   Call PrintNumber\n"
            "         3          Return\n"
            "            one:    word 1\n");
  // A source that no longer assembles to the program is not used.
  dir.write("c.s", std::string(kCountdown) + "  word 5\n");
  // c.txt was not assembled again, so it is now one word shorter than what c.s yields.
  const ProcessResult stale = profile({dir.path() + "/c.txt", "--annotate"});
  EXPECT_EQ(stale.status, 2);
  EXPECT_NE(stale.err.find("--annotate needs the source"), std::string::npos) << stale.err;
}

// The program is a single jump to itself, so the step limit is what ends it. The report must still
// follow the notice, with exactly as many steps as the limit allows.
TEST(ToolsProfile, StepLimitStopsWithStatusThree) {
  TempDir dir;
  const std::string spin = dir.write("s.s", "loop: Jump loop\n");
  const ProcessResult r = profile({spin, "--steps", "2500000"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("profile: stopped after 2500000 steps"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("profile: 2500000 steps\n"), std::string::npos) << r.err;
}

TEST(ToolsProfile, InputFromAFileAndBadCommandLines) {
  TempDir dir;
  const std::string program = dir.write("r.s", "  Call ReadNumber\n  Call PrintNumber\n  Halt\n");
  // The file holds 42 and standard input holds 7, so the printed number tells which of the two was
  // read.
  const ProcessResult r = profile({program, "--input", dir.write("in", "42\n")}, "7\n");
  EXPECT_EQ(r.out, "42");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Status 2 marks a command line that cannot be accepted, including an output that would
  // overwrite the program. Status 1 marks a file that cannot be read or assembled. The message is
  // matched as a part of the error text and also labels the case when it fails.
  const Case cases[] = {
      {{}, 2, "missing PROGRAM"},
      {{program, "--format", "xml"}, 2, "--format needs text or json"},
      {{program, "--annotate", "--format", "json"}, 2, "--annotate goes with the text format only"},
      {{program, "--steps", "many"}, 2, "--steps needs a count"},
      {{program, "--output", program}, 2, "is the program or its input"},
      {{program, "--input", dir.path() + "/missing"}, 1, "cannot read"},
      {{dir.write("bad.s", "  Lod 3\n")}, 1, "bad.s:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult bad = profile(c.args);
    EXPECT_EQ(bad.status, c.status);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
