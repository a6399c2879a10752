// The run-time checks: for each, a program that trips it and one that looks
// much the same and does not; what runs without the notes; stopping at a
// finding and going on.
#include "analysis/run_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assembler/assembler.h"

namespace decmach::analysis {
namespace {

struct Checked {
  std::vector<Finding> findings;
  std::vector<std::string> lines;
  Stop stop = Stop::Halted;
};

// Assembles the source and runs it under a RunChecker over the given input. Without notes the
// checker and the formatter both get an empty DebugInfo, so a finding cannot draw on labels,
// source lines or what a statement placed.
Checked checkRun(const std::string& source, CheckSettings settings = {}, bool withNotes = true,
                 const std::string& input = "") {
  const tools::Assembly assembly = tools::assemble(source);
  EXPECT_TRUE(assembly.ok()) << tools::formatDiagnostics(assembly.errors, "t.s");
  const tools::DebugInfo notes = withNotes ? tools::debugInfoOf(assembly, "t.s") : tools::DebugInfo{};
  Session session(SessionInput::bytes(input), SessionOutput::memory());
  session.machine().memory = assembly.memory;
  RunChecker checker(session.machine(), notes, settings);
  Checked c;
  // The budget matters for programs with no Halt of their own, such as the one that runs into its
  // data word: whatever they do next, the run ends after at most 1000 steps.
  c.stop = session.run(checker, 1000);
  c.findings = checker.findings();
  for (const Finding& f : c.findings) c.lines.push_back(formatFinding(f, notes));
  return c;
}

struct Pair {
  Check check;
  const char* trips;
  const char* doesNot;
  const char* input = "";
};

// In the stack pair the first Push writes 899, so a word placed there is hit while one at 897 is
// not. In the return pair the pushed 2 makes Return go on at 3, the Halt, with no Call behind it.
TEST(RunChecks, EachCheckTripsOnItsMistakeAndNotOnTheLookAlike) {
  const Pair pairs[] = {
      {Check::RunData, "  Load x\nx: word 7\n", "  Load x\n  Halt\nx: word 7\n"},
      {Check::RunUnplaced, "  Jump 50\n",
       // The word is written before it runs: code made at run time.
       "  Load code\n  Store 50\n  Jump 50\ncode: word 0\n"},
      {Check::ReadUnwritten, "  Load 50\n  Halt\n", "  LoadImmediate 3\n  Store 50\n  Load 50\n  Halt\n"},
      {Check::SelfModify, "  LoadImmediate 20\n  Store next\nnext: NoOp\n  Halt\n",
       "  LoadImmediate 20\n  Store x\n  Halt\nx: word 0\n"},
      {Check::StackIntoProgram, "  Push\n  Halt\n  org 899\nx: word 1\n", "  Push\n  Halt\n  org 897\nx: word 1\n"},
      {Check::ReturnWithoutCall, "  LoadImmediate 2\n  Push\n  Return\n  Halt\n", "  Call sub\n  Halt\nsub: Return\n"},
      {Check::StringWithoutEnd, "  LoadImmediate s\n  Call PrintString\n  Halt\ns: word 'h'\n  word 'i'\n",
       "  LoadImmediate s\n  Call PrintString\n  Halt\ns: string \"hi\"\n"},
      {Check::ReadStringOverCode, "  LoadImmediate 1\n  Call ReadString\n  Halt\n",
       "  LoadImmediate buf\n  Call ReadString\n  Halt\nbuf: word 0\n", "\nab\n"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(checkName(p.check)));
    const Checked trips = checkRun(p.trips, {}, true, p.input);
    ASSERT_EQ(trips.findings.size(), 1u) << ::testing::PrintToString(trips.lines);
    EXPECT_EQ(trips.findings[0].check, p.check);
    // rfind from position 0 can match at the start alone, so this is a starts-with test.
    EXPECT_EQ(trips.lines[0].rfind("check " + std::string(checkName(p.check)) + ": step ", 0), 0u) << trips.lines[0];
    const Checked clean = checkRun(p.doesNot, {}, true, p.input);
    EXPECT_TRUE(clean.findings.empty()) << ::testing::PrintToString(clean.lines);
  }
}

TEST(RunChecks, LinesNameTheStepTheAddressAndWhy) {
  const struct {
    const char* source;
    const char* line;
  } cases[] = {
      {"  NoOp\nloop: Load 50\n  Halt\n",
       "check read-unwritten: step 2 at 001 loop (t.s:2): reads 050, which no statement placed and nothing wrote yet"},
      {"  Load x\nx: word 7\n", "check run-data: step 2 at 001 x (t.s:2): runs a word placed by 'word' (7) as an instruction"},
      {"  Call sub\n  Halt\nsub: LoadImmediate 1\n  Store 899\n  Return\n",
       "check return-without-call: step 4 at 004 sub+2 (t.s:5): returns after 001, but the Call at 000 pushed its "
       "address to 899 and it was overwritten"},
  };
  for (const auto& c : cases) {
    // Just the first line is compared, since the run goes on after it. In the last case the
    // overwritten address is 1, so Return goes on at 2, which is sub again.
    const Checked r = checkRun(c.source);
    ASSERT_FALSE(r.lines.empty()) << c.source;
    EXPECT_EQ(r.lines[0], c.line);
  }
}

TEST(RunChecks, WithoutNotesOnlyTheChecksThatNeedNoneRun) {
  EXPECT_TRUE(checkRun("  Load 50\n  Jump 60\n", {}, false).findings.empty());
  // Return is the third step, at 002. With no notes the colon follows the address directly,
  // without a label or a file and line.
  const Checked r = checkRun("  LoadImmediate 2\n  Push\n  Return\n  Halt\n", {}, false);
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.lines[0].rfind("check return-without-call: step 3 at 002: ", 0), 0u) << r.lines[0];
}

TEST(RunChecks, AllowingSelfModificationAndReportingEachAddressOnce) {
  const char* rewrite = "  LoadImmediate 20\n  Store next\nnext: NoOp\n  Halt\n";
  EXPECT_TRUE(checkRun(rewrite, {.selfModify = false}).findings.empty());
  // A loop reading the same unwritten word ten times is one finding; a second word is another.
  const Checked r = checkRun(
      "  LoadImmediate 10\n  Store n\nloop: Load 60\n  Load n\n  Subtract one\n  Store n\n  JumpIfPositive loop\n"
      "  Load 61\n  Halt\none: word 1\nn: word 0\n");
  // n counts from 10 down to 0, so the Load of 60 runs ten times. A finding's address is the word
  // that was read, 60 or 61, not that of the Load reading it.
  ASSERT_EQ(r.findings.size(), 2u) << ::testing::PrintToString(r.lines);
  EXPECT_EQ(r.findings[0].address, 60);
  EXPECT_EQ(r.findings[1].address, 61);
}

TEST(RunChecks, StoppingBeforeTheStepAndGoingOn) {
  const tools::Assembly assembly = tools::assemble("  NoOp\n  Load 50\n  Load 51\n  Halt\n");
  const tools::DebugInfo notes = tools::debugInfoOf(assembly, "t.s");
  Session session(SessionInput::bytes(""), SessionOutput::memory());
  session.machine().memory = assembly.memory;
  RunChecker checker(session.machine(), notes, {.stop = true});
  // The checker refuses the step before it runs: just the NoOp is counted, and pc still points at
  // the Load of 50.
  EXPECT_EQ(session.run(checker), Stop::StoppedByObserver);
  EXPECT_EQ(session.machine().pc, 1);
  EXPECT_EQ(session.steps(), 1u);
  // The same checker lets the Load it has already reported pass, so this run stops one word
  // further on, at the Load of 51.
  EXPECT_EQ(session.run(checker), Stop::StoppedByObserver);
  EXPECT_EQ(session.machine().pc, 2);
  EXPECT_EQ(session.run(checker), Stop::Halted);
  ASSERT_EQ(checker.findings().size(), 2u);
  // A finding carries the number of the step about to run, one more than session.steps() showed at
  // that stop.
  EXPECT_EQ(checker.findings()[0].step, 2u);
  EXPECT_EQ(checker.findings()[1].step, 3u);
}

}  // namespace
}  // namespace decmach::analysis
