// The session: loading, the exit status, a run cut into pieces, input that
// arrives between runs, and going back to an earlier input position.
#include "session/session.h"

#include <gtest/gtest.h>

#include <bitset>

#include <string>

#include "session/input_wait.h"
#include "tests/support/harness.h"

namespace decmach {
namespace {

using testing::call;
using testing::instr;

// The whole input is there from the start, so a read in such a session meets its bytes or the end.
// The tests about waiting build theirs on SessionInput::queue() instead.
Session memorySession(std::string input = "") {
  return Session(SessionInput::bytes(std::move(input)), SessionOutput::memory());
}

// The flush comes first so that text still held in the session's buffer is part of the copy
// returned.
std::string outputOf(Session& s) {
  s.flush();
  return std::string(s.memoryOutput().text());
}

TEST(Session, ExitStatusFollowsTheLoadAndTheRun) {
  struct Case {
    const char* text;
    Stop stop;
    int status;
    const char* output;
  };
  const Case cases[] = {
      {"000  3065\n001  16900\n002  0\n", Stop::Halted, 0, "65"},
      {"000  12900\n", Stop::Faulted, 1, "Fatal Error:  Bad Address line 900\n"},
      {"000  1\n950  5\n", Stop::LoadFailed, 1, "Bad address in file at line 2.\n"},
  };
  for (const Case& c : cases) {
    Session s = memorySession();
    s.loadText(c.text);
    EXPECT_EQ(s.run(), c.stop) << c.text;
    EXPECT_EQ(s.run(), c.stop) << "a run that is over stays over: " << c.text;
    EXPECT_EQ(s.exitStatus(), c.status) << c.text;
    EXPECT_EQ(outputOf(s), c.output) << c.text;
  }
  // The reason a run stopped does not settle the exit status alone: with no file opened, run()
  // still reports Halted, yet the status is 1.
  Session missing = memorySession();
  EXPECT_EQ(missing.loadFile(""), LoadResult::CouldNotOpen);
  EXPECT_EQ(missing.run(), Stop::Halted);
  EXPECT_EQ(missing.exitStatus(), 1);
}

TEST(Session, StartUpPromptsForTheNameWhenNoneIsGiven) {
  // The blanks before the name are skipped and the name ends at the next blank, so "/no/such/file"
  // is what gets opened and " rest" is left for the program.
  Session s = memorySession("  /no/such/file rest");
  EXPECT_EQ(s.startUp(nullptr), LoadResult::CouldNotOpen);
  EXPECT_EQ(outputOf(s), "File to read from:  Could not open file.\n");
  EXPECT_EQ(s.input().peek(), ' ') << "the word's end stays unread";
}

// Prints 1, 2 and 3, counting in the word at 20.
const char* const kCounter =
    "000  3001\n001  4020\n002  16900\n003  1020\n004  6021\n005  4020\n006  7022\n"
    "007  14009\n008  0\n009  1020\n010  12002\n021  1\n022  4\n";

TEST(Session, BudgetsCutTheRunAndResumeWhereItStopped) {
  Session whole = memorySession();
  whole.loadText(kCounter);
  ASSERT_EQ(whole.run(), Stop::Halted);
  ASSERT_EQ(outputOf(whole), "123");

  Session pieces = memorySession();
  pieces.loadText(kCounter);
  // Counts the runs that used up their budget of one step. The last run executes the Halt and
  // returns Halted, so it is not counted, and the step total is runs + 1.
  int runs = 0;
  while (pieces.run(1) == Stop::BudgetUsed) ++runs;
  EXPECT_EQ(pieces.lastStop(), Stop::Halted);
  EXPECT_EQ(pieces.steps(), static_cast<std::uint64_t>(runs + 1));
  EXPECT_EQ(outputOf(pieces), outputOf(whole));
  EXPECT_EQ(pieces.machine().memory, whole.machine().memory);
  EXPECT_EQ(pieces.machine().pc, whole.machine().pc);
  EXPECT_EQ(pieces.machine().acc, whole.machine().acc);
  EXPECT_EQ(pieces.machine().sp, whole.machine().sp);
}

// Stops a run in front of one address: beforeStep returning false keeps the instruction at that pc
// from being executed. The address is recorded before the comparison, so `seen` also holds the one
// where the run stopped.
class StopAt : public RunObserver {
 public:
  explicit StopAt(Word at) : at_(at) {}
  bool beforeStep(Word pc) override {
    seen += std::to_string(pc) + " ";
    return pc != at_;
  }
  void afterStep(Word, Word, Word) override {}
  std::string seen;

 private:
  Word at_;
};

TEST(Session, AnObserverStopsBeforeTheInstruction) {
  Session s = memorySession();
  s.loadText("000  3007\n001  16900\n002  0\n");
  StopAt observer(1);
  EXPECT_EQ(s.run(observer), Stop::StoppedByObserver);
  EXPECT_EQ(s.machine().pc, 1);
  EXPECT_EQ(outputOf(s), "");
  // This run has no observer, so it passes address 1 and prints the 7 that the first run loaded;
  // `seen` therefore stays at "0 1 ".
  EXPECT_EQ(s.run(), Stop::Halted);
  EXPECT_EQ(outputOf(s), "7");
  EXPECT_EQ(observer.seen, "0 1 ");
}

// A table of breakpoints stops before each address in it, except the first
// step when going on from one; a budget spent just before a read that must
// wait gives the wait as the reason, over the table too.
TEST(Session, ABreakpointTableStopsBeforeItsAddresses) {
  Session s(SessionInput::queue(), SessionOutput::memory());
  const Word program[] = {instr(Opcode::LoadImmediate, 1), instr(Opcode::ReadChar), call(Service::PrintNumber),
                          instr(Opcode::Jump, 0)};
  for (std::size_t a = 0; a < std::size(program); ++a) s.machine().memory[a] = program[a];
  // Breakpoints at 0 and 2 of a four-word loop. The boolean given to run() says whether the first
  // step may pass a breakpoint at the current pc; with false, a run starting at 0 stops there
  // without a step.
  std::bitset<kDecodedSize> table;
  table.set(0);
  table.set(2);
  EXPECT_EQ(s.run(table, false), Stop::StoppedByObserver);
  EXPECT_EQ(s.steps(), 0u);
  // Step 0 is let through and spends the budget of 1. The next instruction is a read on an empty
  // queue, so the result is WaitingForInput and not BudgetUsed.
  EXPECT_EQ(s.run(table, true, 1), Stop::WaitingForInput) << "the budget ends just before the read";
  EXPECT_EQ(s.machine().pc, 1);
  s.inputQueue().feed("x");
  EXPECT_EQ(s.run(table, true), Stop::StoppedByObserver) << "passing the first step only";
  EXPECT_EQ(s.machine().pc, 2);
  // PrintNumber at 2 and Jump at 3 use the two steps and bring pc back to 0, which is in the
  // table. The spent budget is reported ahead of that breakpoint; the next run, with no budget,
  // reports the breakpoint and adds no step to the four.
  EXPECT_EQ(s.run(table, true, 2), Stop::BudgetUsed);
  EXPECT_EQ(s.machine().pc, 0);
  EXPECT_EQ(s.run(table, false), Stop::StoppedByObserver);
  EXPECT_EQ(s.steps(), 4u);
  s.flush();
  EXPECT_EQ(s.memoryOutput().text(), "120");  // the 'x' read into acc
}

// Each console read waits, unexecuted, until its input is complete.
TEST(Session, AReadWaitsUntilItsInputIsComplete) {
  struct Case {
    const char* name;
    Word word;
    std::vector<std::string> waitingChunks;  // after each of these the read still waits
    std::string completing;
  };
  // A number is complete once a byte after its digits has come: "-", "12", "34" could still grow
  // until the newline. An "x" with no digits before it completes the read at once, as a failure.
  // ReadString discards one line and takes the next, so it needs two newlines, unless the first
  // line is too long: 899 characters still wait, and a 900th ends the read without any newline.
  const Case cases[] = {
      {"char", instr(Opcode::ReadChar), {"", " \n\t"}, "x"},
      {"number", call(Service::ReadNumber), {" ", "-", "12", "34"}, "\n"},
      {"number that fails", call(Service::ReadNumber), {"\n"}, "x"},
      {"string", call(Service::ReadString), {"rest of the line", "\n", "sec"}, "ond\n"},
      {"string, second line empty", call(Service::ReadString), {"\n"}, "\n"},
      {"string, first line too long", call(Service::ReadString), {std::string(899, 'a')}, "b"},
      {"string, a full first line", call(Service::ReadString), {std::string(899, 'a'), "\n"}, "\n"},
  };
  for (const Case& c : cases) {
    Session s(SessionInput::queue(), SessionOutput::memory());
    s.machine().memory[0] = c.word;
    s.machine().memory[1] = instr(Opcode::Halt);
    // ReadString takes the address for its text from acc, so the string cases need a usable one
    // there.
    s.machine().acc = 500;
    for (const std::string& chunk : c.waitingChunks) {
      s.inputQueue().feed(chunk);
      // Chunks add up in the queue across runs. A waiting read must leave pc, the step count and
      // the stream's state as they were, because the same instruction is tried again after the
      // next chunk.
      EXPECT_EQ(s.run(), Stop::WaitingForInput) << c.name;
      EXPECT_EQ(s.machine().pc, 0) << c.name;
      EXPECT_EQ(s.steps(), 0u) << c.name;
      EXPECT_TRUE(s.input().good()) << c.name;
    }
    s.inputQueue().feed(c.completing);
    EXPECT_EQ(s.run(), Stop::Halted) << c.name;
    // The read counts once however often it waited; the second step is the Halt.
    EXPECT_EQ(s.steps(), 2u) << c.name;
  }
}

TEST(Session, ClosingTheQueueLetsAWaitingReadMeetTheEnd) {
  Session s(SessionInput::queue(), SessionOutput::memory());
  s.machine().memory[0] = call(Service::ReadNumber);
  // More digits could follow "12", so the read waits. Closing the queue turns the lack of bytes
  // into the end of input, which completes the number as 12 and leaves the stream at its end. Word
  // 1 is not set here: the run halts on what a new machine's memory holds.
  s.inputQueue().feed("12");
  EXPECT_EQ(s.run(), Stop::WaitingForInput);
  s.inputQueue().close();
  EXPECT_EQ(s.run(), Stop::Halted);
  EXPECT_EQ(s.machine().acc, 12);
  EXPECT_TRUE(s.input().atEnd());
}

TEST(Session, AServiceCallThatOverflowsTheStackFaultsWithoutWaiting) {
  Session s(SessionInput::queue(), SessionOutput::memory());
  s.machine().memory[0] = call(Service::ReadString);
  // No room is left on the stack for the call. The queue is empty and still open, so a check for
  // input made before the stack check would give WaitingForInput instead of the fault.
  s.machine().sp = 0;
  EXPECT_EQ(s.run(), Stop::Faulted);
  EXPECT_EQ(s.fault(), Fault::StackOverflow);
}

TEST(Session, GoingBackToAnInputPositionReadsTheSameBytesAgain) {
  Session s = memorySession("5 x");
  s.machine().memory[0] = call(Service::ReadNumber);
  s.machine().memory[1] = call(Service::ReadNumber);
  const InputPosition start = s.inputPosition();
  EXPECT_EQ(s.run(1), Stop::BudgetUsed);
  EXPECT_EQ(s.machine().acc, 5);
  const InputPosition afterFive = s.inputPosition();
  // One byte was consumed, the "5"; the blank after it is still unread.
  EXPECT_EQ(afterFive, (InputPosition{1, false, false}));
  EXPECT_EQ(s.run(1), Stop::BudgetUsed);
  EXPECT_TRUE(s.input().failed());
  // The second read failed on "x". Restoring a position saved before that failure also brings back
  // the good state, not just the offset.
  s.restoreInputPosition(afterFive);
  EXPECT_TRUE(s.input().good());
  s.restoreInputPosition(start);
  // Going back in the input does not move the machine, so pc is reset by hand. Clearing acc makes
  // sure that the 5 checked below comes from the new read.
  s.machine().pc = 0;
  s.machine().acc = 0;
  EXPECT_EQ(s.run(1), Stop::BudgetUsed);
  EXPECT_EQ(s.machine().acc, 5);
  EXPECT_EQ(s.inputPosition(), afterFive);
}

TEST(Session, MemoryOutputKeepsItsTotalWhenTakenAndTruncated) {
  MemoryOutput out;
  out.write("hello", 5);
  EXPECT_EQ(out.take(), "hello");
  out.write(" world", 6);
  EXPECT_EQ(out.total(), 11u);
  // Positions count from the first byte ever written, taken ones included: 8 less the 5 taken
  // leaves three bytes, " wo". A cut to 2 would reach into the taken bytes, so it stops at 5 with
  // no text left.
  out.truncate(8);
  EXPECT_EQ(out.text(), " wo");
  out.truncate(2);  // the taken bytes stay taken
  EXPECT_EQ(out.total(), 5u);
  EXPECT_EQ(out.text(), "");
}

TEST(Session, MemoryOutputGoesForwardAgainOverTheBytesItKept) {
  MemoryOutput out;
  out.write("abcdef", 6);
  out.truncate(2);
  EXPECT_TRUE(out.seek(5));  // forward again: the bytes were kept
  EXPECT_EQ(out.text(), "abcde");
  // Going back to 1 and writing "XY" replaces the kept "bc" only. The kept "def" from offset 3 on
  // can still be reached, so seek(6) gives "aXYdef". A seek past the 6 bytes written is refused
  // and changes nothing.
  out.seek(1);
  out.write("XY", 2);  // written again: they take the kept bytes' place
  EXPECT_EQ(out.text(), "aXY");
  EXPECT_TRUE(out.seek(6));
  EXPECT_EQ(out.text(), "aXYdef");
  EXPECT_FALSE(out.seek(7));  // never written
  EXPECT_EQ(out.total(), 6u);
}

}  // namespace
}  // namespace decmach
