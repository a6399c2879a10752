// The browser playground's core: runs in slices that wait for input, stop at
// breakpoints and go back a step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "web/core/page_program.h"
#include "web/core/playground.h"

namespace decmach::web {
namespace {

MemoryImage assembled(const char* source) {
  const tools::Assembly a = tools::assemble(source);
  EXPECT_TRUE(a.ok()) << tools::formatDiagnostics(a.errors, "test");
  return a.memory;
}

// Reads a number and prints it doubled, twice.
constexpr const char* kDoubler = R"(
again:  Call ReadNumber
        Store n
        Add n
        Call PrintNumber
        LoadImmediate 10
        WriteChar
        Load count
        Subtract one
        Store count
        JumpIfPositive again
        Halt
n:      word 0
count:  word 2
one:    word 1
)";

TEST(WebPlayground, AReadWaitsUntilItsInputIsSentThenGoesOn) {
  Playground p;
  p.load(assembled(kDoubler));
  EXPECT_EQ(p.run(1000), Stop::WaitingForInput);
  EXPECT_EQ(p.steps(), 0u);
  p.sendInput("2");
  EXPECT_EQ(p.run(1000), Stop::WaitingForInput);  // "2" may be the start of "21"
  p.sendInput("1\n");
  EXPECT_EQ(p.run(1000), Stop::WaitingForInput);
  EXPECT_EQ(p.output(), "42\n");
  EXPECT_EQ(p.state().pc, 0);
  EXPECT_EQ(p.inputTaken(), 2u);  // the line end stays for the next read
  p.sendInput("5");
  p.endInput();  // the end of input closes the number
  EXPECT_EQ(p.run(1000), Stop::Halted);
  EXPECT_EQ(p.output(), "42\n10\n");
  EXPECT_TRUE(p.ended());
  EXPECT_EQ(p.run(1000), Stop::Halted);

  p.reset();  // the input is read again from its start
  EXPECT_EQ(p.run(1000), Stop::Halted);
  EXPECT_EQ(p.output(), "42\n10\n");
}

TEST(WebPlayground, AReadAtTheEndOfClosedInputRunsAndFails) {
  Playground p;
  p.load(assembled(kDoubler));
  p.endInput();
  EXPECT_EQ(p.run(1000), Stop::Halted);
  EXPECT_EQ(p.output(), "0\n2\n");  // a failed read leaves acc (then 1) as it was
}

TEST(WebPlayground, BudgetsAndBreakpoints) {
  Playground p;
  p.load(assembled("loop: NoOp\nnext: NoOp\nJump loop\n"));
  EXPECT_EQ(p.run(7), Stop::BudgetUsed);
  EXPECT_EQ(p.steps(), 7u);
  EXPECT_EQ(p.state().pc, 1);
  p.setBreakpoint(2, true);
  EXPECT_EQ(p.run(100), Stop::StoppedByObserver);
  EXPECT_EQ(p.steps(), 8u);
  EXPECT_EQ(p.state().pc, 2);
  // Going on from the breakpoint runs it once, then stops there again.
  EXPECT_EQ(p.run(100), Stop::StoppedByObserver);
  EXPECT_EQ(p.steps(), 11u);
  // A run that ends on its budget just before a breakpoint still stops there.
  EXPECT_EQ(p.run(2), Stop::BudgetUsed);
  EXPECT_EQ(p.state().pc, 1);
  EXPECT_EQ(p.run(100), Stop::StoppedByObserver);
  EXPECT_EQ(p.steps(), 14u);
  EXPECT_EQ(p.step(), Stop::BudgetUsed);  // a step passes breakpoints
  EXPECT_EQ(p.state().pc, 0);
  p.setBreakpoint(2, false);
  EXPECT_EQ(p.run(30), Stop::BudgetUsed);
}

// Counts acc down to 0 by recursion, then back up: Calls three deep from the
// Call at 5, each returning through 6.
constexpr const char* kRecursion = R"(
        LoadImmediate 3
        Call down
        Halt
down:   JumpIfZero base
        Subtract one
        Call down
        Add one
base:   Return
one:    word 1
)";

// Runs the motion to its end in slices of `slice` steps.
Stop finishMotion(Playground& p, std::uint64_t slice) {
  Stop stop = Stop::BudgetUsed;
  for (int i = 0; i < 10000 && stop == Stop::BudgetUsed; ++i) stop = p.run(slice);
  return stop;
}

TEST(WebPlayground, StepOverRunsACallUntilItsOwnReturnPastRecursiveOnes) {
  for (const std::uint64_t slice : {1u, 3u, 1000u}) {
    Playground p;
    p.load(assembled(kRecursion));
    while (p.state().pc != 5) p.step();
    ASSERT_EQ(p.state().sp, 899);
    p.startMotion(Playground::Motion::Over);
    // The deeper Calls pass 6 with sp 898 and 897 first.
    EXPECT_EQ(finishMotion(p, slice), Stop::StoppedByObserver) << slice;
    EXPECT_TRUE(p.reachedGoal());
    EXPECT_FALSE(p.inMotion());
    EXPECT_EQ(p.state().pc, 6);
    EXPECT_EQ(p.state().sp, 899);
    EXPECT_EQ(p.state().acc, 2);
    // Then Run goes on to the end as ever.
    EXPECT_EQ(p.run(1000), Stop::Halted);
    EXPECT_EQ(p.state().acc, 3);
  }
}

TEST(WebPlayground, StepOutStopsAfterTheReturnOfTheSubroutineRunningNow) {
  for (const std::uint64_t slice : {1u, 1000u}) {
    Playground p;
    p.load(assembled(kRecursion));
    while (p.state().pc != 4) p.step();  // in the first call, sp 899
    p.startMotion(Playground::Motion::Out);
    EXPECT_EQ(finishMotion(p, slice), Stop::StoppedByObserver);
    EXPECT_TRUE(p.reachedGoal());
    EXPECT_EQ(p.state().pc, 2);
    EXPECT_EQ(p.state().sp, 900);
    // At the top there is nothing to return from: one step, the Halt.
    const std::uint64_t before = p.steps();
    p.startMotion(Playground::Motion::Out);
    EXPECT_EQ(finishMotion(p, slice), Stop::Halted);
    EXPECT_EQ(p.steps(), before + 1);
  }
}

TEST(WebPlayground, MotionsStopAtBreakpointsAndAreOneStepWithoutACall) {
  Playground p;
  p.load(assembled(kRecursion));
  p.startMotion(Playground::Motion::Over);  // LoadImmediate: one step
  EXPECT_EQ(p.run(1000), Stop::StoppedByObserver);
  EXPECT_EQ(p.steps(), 1u);
  p.setBreakpoint(7, true);
  p.startMotion(Playground::Motion::Over);  // the Call at 1 meets the breakpoint inside
  EXPECT_EQ(p.run(1000), Stop::StoppedByObserver);
  EXPECT_FALSE(p.reachedGoal());
  EXPECT_FALSE(p.inMotion());
  EXPECT_EQ(p.state().pc, 7);
  EXPECT_EQ(p.state().sp, 896);
  p.setBreakpoint(7, false);

  // To an address: the first arrival, whatever sp.
  p.reset();
  p.startMotion(Playground::Motion::To, 6);
  EXPECT_EQ(p.run(1000), Stop::StoppedByObserver);
  EXPECT_TRUE(p.reachedGoal());
  EXPECT_EQ(p.state().sp, 897);
  // A motion stopped is over: run() is then a plain run.
  p.reset();
  p.startMotion(Playground::Motion::To, 6);
  EXPECT_EQ(p.run(2), Stop::BudgetUsed);
  p.stopMotion();
  EXPECT_EQ(p.run(1000), Stop::Halted);
  // A step cancels a motion; the goal's breakpoint goes with it.
  p.startMotion(Playground::Motion::To, 2);
  p.step();
  EXPECT_FALSE(p.inMotion());
  EXPECT_EQ(p.run(1000), Stop::Halted);
  // Over a Call of a service: one step.
  p.load(assembled("LoadImmediate 5\nCall PrintNumber\nHalt\n"));
  p.step();
  p.startMotion(Playground::Motion::Over);
  EXPECT_EQ(p.run(1000), Stop::StoppedByObserver);
  EXPECT_EQ(p.steps(), 2u);
  EXPECT_EQ(p.output(), "5");
}

TEST(WebPlayground, InputSentAfterItsEndGoesBeforeTheEnd) {
  Playground p;
  p.load(assembled(kDoubler));
  p.sendInput("1\n");
  p.endInput();
  EXPECT_EQ(p.run(5), Stop::BudgetUsed);  // the first number read, the end not met
  p.sendInput("4\n");                      // the run goes on with it
  EXPECT_EQ(p.steps(), 5u);
  EXPECT_TRUE(p.inputEnded());
  EXPECT_EQ(p.run(1000), Stop::Halted);
  EXPECT_EQ(p.output(), "2\n8\n");

  // A read has met the end: the same again starts the run over.
  p.load(assembled(kDoubler));
  p.replaceInput("3\n");
  p.endInput();
  EXPECT_EQ(p.run(1000), Stop::Halted);
  EXPECT_EQ(p.output(), "6\n2\n");  // the failed read leaves acc (1)
  p.reopenInput();
  EXPECT_FALSE(p.inputEnded());
  EXPECT_EQ(p.steps(), 0u);
  EXPECT_EQ(p.run(1000), Stop::WaitingForInput);
  p.sendInput("5\n");
  EXPECT_EQ(p.run(1000), Stop::Halted);
  EXPECT_EQ(p.output(), "6\n10\n");
}

TEST(WebPlayground, AFaultEndsTheRunWithItsMessage) {
  Playground p;
  p.load(assembled("LoadImmediate 0\nStore 20\nLoad 21\nDivide 20\nHalt\n"));
  EXPECT_EQ(p.run(100), Stop::Faulted);
  EXPECT_EQ(p.fault(), Fault::DivideByZero);
  EXPECT_EQ(p.steps(), 4u);
  EXPECT_EQ(p.output(), "Fatal Error:  Divide By Zero line 3\n");
  // The page names and marks the word that faulted, not the one after it.
  ASSERT_TRUE(p.ending());
  EXPECT_EQ(p.currentAddress(), 3);
  EXPECT_EQ(p.state().pc, 4);
  const tools::Assembly a = tools::assemble("LoadImmediate 0\nStore 20\nLoad 21\nDivide 20\nHalt\n");
  EXPECT_EQ(endingStatus(tools::debugInfoOf(a, "p.s"), *p.ending()), "Divide By Zero at address 3 (line 4)");
  EXPECT_EQ(endingStatus({}, *p.ending()), "Divide By Zero at address 3");
  EXPECT_EQ(endingPlace(tools::debugInfoOf(a, "p.s"), *p.ending()), "address 3 (line 4)");
  p.back();
  EXPECT_FALSE(p.ending());
  EXPECT_EQ(p.currentAddress(), 3);
}

TEST(WebPlayground, AReadStringAboutToThrowAwayALineSentSaysSo) {
  Playground p;
  p.load(assembled("LoadImmediate 100\nCall ReadString\nHalt\n"));
  EXPECT_EQ(p.run(100), Stop::WaitingForInput);
  EXPECT_EQ(p.readStringNote(), "");  // nothing sent yet
  p.sendInput("hello\n");
  EXPECT_EQ(p.run(100), Stop::WaitingForInput);
  EXPECT_EQ(p.readStringNote().rfind("ReadString discarded 'hello':", 0), 0u) << p.readStringNote();
  p.sendInput("world\n");
  EXPECT_EQ(p.run(100), Stop::Halted);
  EXPECT_EQ(p.readStringNote(), "");
}

TEST(WebPlayground, TheWordsChangedByTheLastStep) {
  Playground p;
  p.load(assembled(R"(
        LoadImmediate 7
        Store x
        Call sub
        LoadImmediate name
        Call ReadString
        Halt
sub:    Return
x:      word 0
name:
)"));
  p.sendInput("\nab\n");
  EXPECT_TRUE(p.changedByLastStep().empty());  // no step yet
  p.run(2);
  EXPECT_EQ(p.changedByLastStep(), std::vector<Word>{7});  // x
  p.run(1);
  EXPECT_EQ(p.changedByLastStep(), std::vector<Word>{899});  // the return address
  p.run(3);
  // "ab" (the 0 after it was 0 already) and the return address over the old one
  EXPECT_EQ(p.changedByLastStep(), (std::vector<Word>{8, 9, 899}));
  EXPECT_EQ(p.steps(), 6u);
  EXPECT_EQ(p.run(10), Stop::Halted);
  EXPECT_TRUE(p.changedByLastStep().empty());
  EXPECT_EQ(p.lastStop(), Stop::Halted);

  // At a breakpoint the stop stays one, so the run goes on past it.
  p.reset();
  p.setBreakpoint(1, true);
  EXPECT_EQ(p.run(10), Stop::StoppedByObserver);
  EXPECT_TRUE(p.changedByLastStep().empty());
  EXPECT_EQ(p.lastStop(), Stop::StoppedByObserver);
  EXPECT_EQ(p.run(2), Stop::BudgetUsed);
  EXPECT_EQ(p.state().pc, 6);  // in sub, past the Store at the breakpoint
}

struct Snapshot {
  MachineState state;
  std::string output;
  std::uint64_t inputTaken;
  std::uint64_t steps;
};

Snapshot snapshot(const Playground& p) {
  return {p.state(), std::string(p.output()), p.inputTaken(), p.steps()};
}

void expectSame(const Snapshot& a, const Snapshot& b) {
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.state.pc, b.state.pc) << "at step " << a.steps;
  EXPECT_EQ(a.state.acc, b.state.acc) << "at step " << a.steps;
  EXPECT_EQ(a.state.sp, b.state.sp) << "at step " << a.steps;
  EXPECT_EQ(a.state.memory, b.state.memory) << "at step " << a.steps;
  EXPECT_EQ(a.output, b.output) << "at step " << a.steps;
  EXPECT_EQ(a.inputTaken, b.inputTaken) << "at step " << a.steps;
}

// Every step undone gives back the state before it, reads, stack, output,
// string writes and all, and the run then goes on as before.
TEST(WebPlayground, BackRestoresEveryStepOfARun) {
  const char* source = R"(
        Call ReadNumber
        Push
        Call sub
        Pop
        Call PrintNumber
        LoadImmediate name
        Call ReadString
        Call PrintString
        ReadChar
        WriteChar
        Halt
sub:    Store 899
        Return
name:
)";
  Playground p;
  p.load(assembled(source));
  p.sendInput("7\nAda\n x");
  std::vector<Snapshot> seen{snapshot(p)};
  while (p.step() == Stop::BudgetUsed) seen.push_back(snapshot(p));
  ASSERT_EQ(p.lastStop(), Stop::Halted);
  EXPECT_EQ(p.output(), "7Adax");
  const Snapshot end = snapshot(p);
  for (std::size_t i = seen.size(); i-- > 0;) {
    ASSERT_TRUE(p.back());
    expectSame(snapshot(p), seen[i]);
  }
  EXPECT_FALSE(p.back());
  EXPECT_EQ(p.run(1000), Stop::Halted);
  expectSame(snapshot(p), end);
}

// A run long enough for many checkpoints, thinned as it grows: every step
// back from its end matches the step as it was first run.
TEST(WebPlayground, BackFromCheckpointsOverALongRun) {
  const char* source = R"(
loop:   Load count
        Call PrintNumber
        Push
        Call ReadNumber
        Add total
        Store total
        Pop
        Subtract one
        Store count
        JumpIfPositive loop
        Load total
        Call PrintNumber
        Halt
count:  word 60
total:  word 0
one:    word 1
)";
  for (const std::uint64_t interval : {1u, 3u, 16u}) {
    Playground p(interval);
    p.load(assembled(source));
    for (int i = 1; i <= 30; ++i) p.sendInput(std::to_string(i) + " ");
    std::vector<Snapshot> seen{snapshot(p)};
    // A step that ran may stop the run too: before a read that must wait.
    const auto stepToTheEnd = [&] {
      for (;;) {
        const std::uint64_t before = p.steps();
        const Stop stop = p.step();
        if (p.steps() != before) seen.push_back(snapshot(p));
        if (stop != Stop::BudgetUsed) return stop;
      }
    };
    ASSERT_EQ(stepToTheEnd(), Stop::WaitingForInput);  // the 31st number has not come
    p.sendInput("1000");
    p.endInput();
    ASSERT_EQ(stepToTheEnd(), Stop::Halted);
    ASSERT_GT(seen.size(), 600u);
    expectSame(snapshot(p), seen.back());
    for (std::size_t i = seen.size() - 1; i-- > 0;) {
      ASSERT_TRUE(p.back());
      expectSame(snapshot(p), seen[i]);
      if (HasFailure()) FAIL() << "checkpoint interval " << interval << ", back to step " << i;
      // Now and then forward again a little, then back to here.
      if (i % 97 == 0 && i + 5 < seen.size()) {
        p.run(5);
        expectSame(snapshot(p), seen[i + 5]);
        if (HasFailure()) FAIL() << "checkpoint interval " << interval << ", forward from step " << i;
        for (int k = 0; k < 5; ++k) p.back();
      }
    }
  }
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the page saves is what asm writes: each example's program text; and
// opening that text gives back its memory and a listing that assembles to it.
TEST(WebPageProgram, ExamplesSaveAsTheirProgramTextsAndOpenAgain) {
  const std::filesystem::path examples = std::filesystem::path(DECMACH_SOURCE_DIR) / "examples";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (!std::filesystem::exists(entry.path() / "program.s")) continue;
    ++seen;
    const AssembledSource a = assembleSource(fileText(entry.path() / "program.s"), "program.s");
    ASSERT_TRUE(a.assembly.ok()) << entry.path();
    const std::string text = fileText(entry.path() / "program.txt");
    EXPECT_EQ(a.programText, text) << entry.path();
    const OpenedProgramText opened = openProgramText(text);
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_EQ(opened.memory, a.assembly.memory) << entry.path();
    EXPECT_EQ(tools::assemble(opened.listing).memory, a.assembly.memory) << entry.path();
  }
  EXPECT_GT(seen, 0);
}

TEST(WebPageProgram, LinesOfWordsAndRefusedTexts) {
  const AssembledSource a = assembleSource("; a comment\nstart: LoadImmediate 1\n\n  Halt\nx: word 5\n", "p.s");
  EXPECT_EQ(a.lineOfWord[0], 2u);
  EXPECT_EQ(a.lineOfWord[1], 4u);
  EXPECT_EQ(a.lineOfWord[2], 5u);
  EXPECT_EQ(a.lineOfWord[3], 0u);
  EXPECT_TRUE(assembleSource("Lod 5\n", "p.s").programText.empty());

  const OpenedProgramText bad = openProgramText("000: 3072\n9x1: 5\n");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, "Bad address in file at line 2.\n");
  // A file that does not load and reads like source is assembled.
  const OpenedProgramText source = openProgramText("start: LoadImmediate 1\nHalt\n");
  EXPECT_TRUE(source.ok) << source.message;
  EXPECT_EQ(source.memory[0], 3001);
  EXPECT_EQ(openProgramText("start: Lod 1\n").message,
            "program:1:8: error: unknown mnemonic or directive 'Lod'; did you mean 'Load'?\n");

  // The grid shows a word by the kind of statement that placed it.
  const tools::DebugInfo notes = tools::debugInfoOf(tools::assemble("Halt\nn: word 72\ns: string \"H\"\n"), "p.s");
  EXPECT_EQ(describeForGrid(notes, 0, 0), "Halt");
  EXPECT_EQ(describeForGrid(notes, 1, 72), "");  // beside its value: nothing more
  EXPECT_EQ(describeForGrid(notes, 2, 72), "'H'");
  EXPECT_EQ(describeForGrid(notes, 5, 72), "Halt 72  'H'");  // no statement placed it
  EXPECT_EQ(describeForGrid({}, 1, 72), "Halt 72  'H'");
  EXPECT_EQ(describeForGrid(notes, 3, 0), "'\\0'");
  EXPECT_EQ(describeForGrid(notes, 9, 0), "");

  // A return address is a word naming a Call of a subroutine; a Call of a
  // service or another word is a plain value.
  Playground p;
  p.load(assembled("LoadImmediate 1\nCall sub\nHalt\nsub: Push\nLoadImmediate 2\nPush\nCall PrintNumber\n"));
  for (int i = 0; i < 6; ++i) p.step();  // in sub, before the Call of the service
  const std::vector<StackEntry> stack = stackOf(p.state());
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack[0].address, 897);
  EXPECT_EQ(stack[0].value, 2);
  EXPECT_FALSE(stack[0].returnAddress);  // 2 names Halt
  EXPECT_EQ(stack[1].value, 1);
  EXPECT_TRUE(stack[1].returnAddress);   // the acc pushed is 1, the Call's address too
  EXPECT_EQ(stack[2].value, 1);
  EXPECT_TRUE(stack[2].returnAddress);
  EXPECT_EQ(describeForGrid({}, 0, 1034), "Load 34");
}

// The timeline's moves: to a step of the recorded run and back to its end,
// with the run going on from there; the step that wrote an output byte; the
// marks of the console's steps over a run that is longer than its
// checkpoints are apart.
TEST(WebPlayground, TimeTravelGoesAnywhereInTheRecordedRunAndRunsOnFromThere) {
  Playground p(8);
  p.load(assembled("loop: Load n\nAdd one\nStore n\nWriteChar\nSubtract end\nJumpIfNegative loop\nHalt\n"
                   "n: word 64\none: word 1\nend: word 70\n"));
  ASSERT_EQ(p.run(1000), Stop::Halted);
  const std::uint64_t end = p.steps();
  EXPECT_EQ(p.output(), "ABCDEF");
  EXPECT_EQ(p.stepWritingOutput(3), 15u);  // the third WriteChar
  p.gotoStep(15);
  EXPECT_EQ(p.output(), "AB");
  EXPECT_EQ(p.furthestStep(), end);
  EXPECT_EQ(p.run(1000), Stop::Halted);  // on from there, to the same end
  EXPECT_EQ(p.steps(), end);
  EXPECT_EQ(p.output(), "ABCDEF");
  p.gotoStep(9);
  EXPECT_EQ(p.consoleMarks(true, 3), (std::vector<std::uint64_t>{3, 15, 33}));  // bytes 1, 3 and 6
  EXPECT_EQ(p.steps(), 9u);  // the marks leave the run where it was
  EXPECT_EQ(p.why({debugger::WatchKind::Acc, 0}, 1, debugger::ProgramSymbols()).substr(0, 10), "acc = 66: ");
}

}  // namespace
}  // namespace decmach::web
