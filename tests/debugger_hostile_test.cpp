// decmach-tools debug against what breaks a session: a pc far outside
// memory, lines too deep to read, runs that never end with nobody to stop
// them, an output that cannot be written.
#ifdef DECMACH_TOOLS_BINARY

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace decmach::testing {
namespace {

class DebugHostile : public ::testing::Test {
 protected:
  ProcessResult debug(const std::string& source, const std::string& commands,
                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {DECMACH_TOOLS_BINARY, "debug", dir_.write("p.s", source)};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProcess(args, withInput(commands));
  }
  TempDir dir_;
};

std::string rows(int first, int last) {
  std::string text;
  for (int a = first; a <= last; ++a) {
    std::string address = std::to_string(a);
    address.insert(0, 3 - address.size(), '0');
    text += "   " + address + "                        0  Halt\n";
  }
  return text;
}

// The words around a pc outside memory are those at the nearest end; no
// arithmetic on the pc itself can overflow.
TEST_F(DebugHostile, ListAroundAPcAtEitherEndOfTheWord) {
  const ProcessResult r = debug("Halt\n",
                                "set pc = -2147483648\nlist\nset pc = -2147483645\nlist\n"
                                "set pc = 2147483647\nlist\n");
  EXPECT_EQ(r.out, "step 0 at 000 (p.s:1): Halt; acc=0 sp=900; start\npc = -2147483648\n" + rows(0, 9) +
                       "pc = -2147483645\n" + rows(0, 9) + "pc = 2147483647\n" + rows(895, 899));
  EXPECT_EQ(r.status, 0);
}

// A location may be an expression over the registers, as the guide says.
TEST_F(DebugHostile, LocationsMayUseTheRegisters) {
  const ProcessResult r = debug("LoadImmediate 2\nHalt\n", "step\nset sp = 899\nx sp\nx acc+1\nbreak pc\nwatch sp-1\n");
  EXPECT_EQ(r.out,
            "step 0 at 000 (p.s:1): LoadImmediate 2; acc=0 sp=900; start\n"
            "step 1 at 001 (p.s:2): Halt; acc=2 sp=900; step\n"
            "sp = 899\n"
            "899                        0  Halt\n"
            "003                        0  Halt\n"
            "breakpoint 1 at 001 (p.s:2)\n"
            "watchpoint 2 on [898]\n");
  EXPECT_EQ(r.status, 0);
}

// Every command that reads an expression refuses one nested 20 000 deep.
TEST_F(DebugHostile, DeepExpressionsAreRefusedByEveryCommand) {
  const std::string deep = std::string(20000, '(') + "1" + std::string(20000, ')');
  const ProcessResult r = debug("Halt\n", "print " + deep + "\nbreak 0 if " + deep + "\ndisplay " + deep +
                                              "\nx " + deep + "\nset acc = " + deep + "\nset [" + deep + "] = 1\n");
  const std::string e = "error: expression nested too deeply\n";
  EXPECT_EQ(r.out, "step 0 at 000 (p.s:1): Halt; acc=0 sp=900; start\n" + e + "error: the condition: " +
                       e.substr(7) + e + e + e + e);
  EXPECT_EQ(r.status, 1);
}

// From a pipe nobody can interrupt a run: an endless loop, or a read loop
// whose input has ended, stops after the step limit and says so; the limit
// can be changed in the session, for `next N` as a whole too.
TEST_F(DebugHostile, RunsFromAPipeHaveAStepLimit) {
  const std::string limit = "(a run stops after 10000000 steps; 'set steps = N' changes that, 0 for no limit)\n";
  ProcessResult r = debug("loop: Jump loop\n", "continue\nset steps = 1000\nnext 5000\nset steps = -1\n");
  EXPECT_EQ(r.out,
            "step 0 at 000 loop (p.s:1): Jump 0 (loop); acc=0 sp=900; start\n"
            "step 10000000 at 000 loop (p.s:1): Jump 0 (loop); acc=0 sp=900; the run's step limit\n" +
                limit +
                "a run stops after 1000 steps\n"
                "step 10001000 at 000 loop (p.s:1): Jump 0 (loop); acc=0 sp=900; the run's step limit\n"
                "(a run stops after 1000 steps; 'set steps = N' changes that, 0 for no limit)\n"
                "error: '-1' is not a count of steps (0 for no limit)\n");
  EXPECT_EQ(r.status, 1);

  r = debug("again: ReadChar\nJump again\n", "continue\n", {"--input", dir_.write("empty", "")});
  EXPECT_EQ(r.out,
            "step 0 at 000 again (p.s:1): ReadChar; acc=0 sp=900; start\n"
            "step 10000000 at 000 again (p.s:1): ReadChar; acc=0 sp=900; the run's step limit\n" +
                limit);
  EXPECT_EQ(r.status, 0);

  r = debug("loop: Jump loop\n", "set steps = 0\nstep 20000000\n");
  EXPECT_EQ(r.out,
            "step 0 at 000 loop (p.s:1): Jump 0 (loop); acc=0 sp=900; start\n"
            "a run has no step limit\n"
            "step 20000000 at 000 loop (p.s:1): Jump 0 (loop); acc=0 sp=900; step\n");
}

// The transcript is the session's result: when it cannot be written, the
// status says so.
TEST_F(DebugHostile, AnUnwritableOutputFailsTheSession) {
  ProcessOptions closed = withInput("print 1\nstep\n");
  closed.closeOutput = true;
  ProcessOptions full = withInput("print 1\nstep\n");
  full.stdoutPath = "/dev/full";
  for (const ProcessOptions& options : {closed, full}) {
    const ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "debug", dir_.write("p.s", "Halt\n")}, options);
    EXPECT_EQ(r.status, 1) << options.stdoutPath;
  }
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
