// --check in the command-line tools: trace and profile list the findings,
// test notes them below the run's line without changing its outcome.
#ifdef DECMACH_TOOLS_BINARY

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace decmach::testing {
namespace {

// Returns to the address it pushed itself, then reads a word nothing wrote.
constexpr char kTwoMistakes[] =
    "        LoadImmediate 2\n"
    "        Push\n"
    "        Return\n"
    "        Load 60\n"
    "        Halt\n";

// The two findings' lines, of the source `file`.
std::string findingLines(const std::string& file, const std::string& before = "") {
  // In kTwoMistakes a statement's line is its address plus 1, and its step is the same number, as
  // nothing branches away. Push puts 2 into 899; Return takes it and goes on at 003, the address
  // after it, hence "returns after 002". The prefix `before` is repeated on both lines, because
  // the test command indents them one by one.
  return before + "check return-without-call: step 3 at 002 (" + file +
         ":3): returns after 002, taken from 899, where no Call pushed its address (a Push or a Store put it there)\n" +
         before + "check read-unwritten: step 4 at 003 (" + file +
         ":4): reads 060, which no statement placed and nothing wrote yet\n";
}

// Takes the arguments by value, so that putting the program's path in front changes only this
// copy.
ProcessResult tools(std::vector<std::string> args) {
  args.insert(args.begin(), DECMACH_TOOLS_BINARY);
  return runProcess(args);
}

TEST(ToolsCheck, TraceAndProfileListTheFindings) {
  TempDir dir;
  const std::string source = dir.write("m.s", kTwoMistakes);
  const std::string text = dir.path() + "/m.txt";
  ProcessOptions inDir;
  inDir.workingDirectory = dir.path();
  // Assembled from inside the directory under the bare name m.s, while profile below gets the full
  // path. The findings are expected to say m.s in both cases.
  ASSERT_EQ(runProcess({DECMACH_TOOLS_BINARY, "asm", "m.s", "-o", text}, inDir).status, 0);

  const ProcessResult traced = tools({"trace", text, "--check"});
  EXPECT_EQ(traced.status, 0);
  // One joined string, so the order is checked as well: the findings by step, their count, then
  // the state line, with nothing between them.
  const std::string both = findingLines("m.s") + "checks: 2 findings\n-- state: halted\n";
  EXPECT_NE(traced.err.find(both), std::string::npos) << traced.err;
  // Without it, nothing is checked.
  EXPECT_EQ(tools({"trace", text}).err.find("check"), std::string::npos);

  const ProcessResult profiled = tools({"profile", source, "--check"});
  EXPECT_EQ(profiled.status, 0);
  EXPECT_NE(profiled.err.find(findingLines("m.s") + "checks: 2 findings\n"), std::string::npos) << profiled.err;
  const std::string report = dir.path() + "/report.json";
  ASSERT_EQ(tools({"profile", source, "--check", "--format", "json", "--output", report}).status, 0);
  const nlohmann::json j = nlohmann::json::parse(readFile(report));
  // Checked before the elements are read: operator[] on a const json value does not create what is
  // absent, so a short list must stop the test here.
  ASSERT_EQ(j["checks"].size(), 2u);
  EXPECT_EQ(j["checks"][0]["check"], "return-without-call");
  EXPECT_EQ(j["checks"][1]["address"], 60);
  EXPECT_EQ(j["checks"][1]["step"], 4);
}

TEST(ToolsCheck, TestNotesFindingsWithoutChangingTheOutcome) {
  TempDir dir;
  dir.write("program.s", kTwoMistakes);
  // The program prints nothing, so an empty expected output makes the run pass; any change of
  // outcome would have to come from the checks.
  dir.write("expected", "");
  const ProcessResult r = tools({"test", dir.path(), "--check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" (5 steps)\n" + findingLines("program.s", "      note: ") + "1 passed"), std::string::npos)
      << r.out;
  // In JSON, as the run's checks; without --check, no such field.
  const nlohmann::json j = nlohmann::json::parse(tools({"test", dir.path(), "--check", "--format", "json"}).out);
  const nlohmann::json& run = j["submissions"][0]["tests"][0];
  ASSERT_EQ(run["checks"].size(), 2u) << run.dump();
  // In JSON a finding is one string without the indent or the line end. The expected text is cut
  // from "check read" onward to leave just the second finding.
  EXPECT_EQ(run["checks"][1].get<std::string>() + "\n", findingLines("program.s").substr(findingLines("program.s").find("check read")));
  EXPECT_FALSE(nlohmann::json::parse(tools({"test", dir.path(), "--format", "json"}).out)["submissions"][0]["tests"][0].contains("checks"));
  dir.write("expected", "x");
  // The other direction: with a wrong expected output the run fails as usual, with or without
  // findings.
  EXPECT_EQ(tools({"test", dir.path(), "--check"}).status, 1);
}

TEST(ToolsCheck, DebugStopsBeforeTheInstructionAndCanTurnTheChecksOff) {
  TempDir dir;
  const std::string source = dir.write("d.s",
                                       "        Call sub\n"
                                       "        Halt\n"
                                       "sub:    Load 60\n"
                                       "        Return\n");
  ProcessOptions commands;
  // The first continue stops at the finding, the second goes past it to the end. The first run
  // starts over and stops at the same place; after the checks are switched off, the second run
  // reaches Halt without a stop.
  commands.input = "continue\ncontinue\nrun\nset checks = 0\nrun\n";
  const ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "debug", source, "--check"}, commands);
  EXPECT_EQ(r.status, 0) << r.err;
  // The debugger counts the steps already done: only the Call has run, so this is step 1 and the
  // Load has not happened yet. The Call has pushed its address, which takes sp from 900 to 899.
  const std::string stop =
      "step 1 at 002 sub (d.s:3): Load 60; acc=0 sp=899; check read-unwritten: reads 060, which no statement "
      "placed and nothing wrote yet\n";
  // Stopped before the Load; on from there (each finding once), to the end;
  // found again after a restart; not with the checks off.
  EXPECT_EQ(r.out, "step 0 at 000 (d.s:1): Call 2 (sub); acc=0 sp=900; start\n" + stop +
                       "step 4 at 001 (d.s:2): Halt; acc=0 sp=900; halted\n" + stop + "run-time checks off\n" +
                       "step 4 at 001 (d.s:2): Halt; acc=0 sp=900; halted\n");
  commands.input = "set checks = 1\n";
  EXPECT_NE(runProcess({DECMACH_TOOLS_BINARY, "debug", source}, commands).out.find("need debug --check"),
            std::string::npos);
}

TEST(ToolsCheck, AllowSelfModifyTurnsOffThatCheckAndNeedsCheck) {
  TempDir dir;
  // Store is the second step, at 001, and overwrites the NoOp at 002 with 20. That word has opcode
  // 0, so it is a Halt and the run still ends.
  const std::string source = dir.write("s.s", "  LoadImmediate 20\n  Store next\nnext: NoOp\n  Halt\n");
  EXPECT_NE(tools({"profile", source, "--check"}).err.find("check self-modify: step 2 at 001"), std::string::npos);
  EXPECT_NE(tools({"profile", source, "--check", "--allow-self-modify"}).err.find("checks: nothing found\n"),
            std::string::npos);
  // All four commands must refuse the option on its own as a usage error, with status 2.
  for (const char* command : {"trace", "profile", "test", "debug"}) {
    const ProcessResult r = tools({command, "--allow-self-modify", source});
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_NE(r.err.find("--allow-self-modify goes with --check"), std::string::npos) << command << r.err;
  }
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
