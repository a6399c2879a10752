// decmach-tools debug speaks of the student's program: the word that faulted
// or halted and its line, addresses named only within what a label placed,
// and data shown as data.
#ifdef DECMACH_TOOLS_BINARY

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace decmach::testing {
namespace {

// Pops once too often: the Pop on line 6 (address 004) faults.
const char* const kReverse = R"(; reads a number, prints it, then pops once too often
start:  Call ReadNumber
        Push
        Pop
        Call PrintNumber
        Pop
        Halt
count:  word 4
msg:    string "hi"
)";

// Writes `source` into `dir`, runs one debugger session on it and returns what the process printed
// together with its status. `commands` becomes standard input; a non-empty `input` goes to a file
// of its own, so that program data and commands stay apart.
ProcessResult debugSource(const TempDir& dir, const std::string& name, const std::string& source,
                          const std::string& commands, const std::string& input = "") {
  const std::string path = dir.write(name, source);
  std::vector<std::string> args = {DECMACH_TOOLS_BINARY, "debug", path};
  // With no `input` there is no --input option, and the program then takes its lines from the same
  // stream as the commands: in "continue\nhello\n" the second line answers the program's read. The
  // order of lines in `commands` matters for such a session.
  if (!input.empty()) args.insert(args.end(), {"--input", dir.write(name + ".in", input)});
  ProcessOptions options = withInput(commands);
  options.workingDirectory = dir.path();
  return runProcess(args, options);
}

// Four steps run (Call, Push, Pop, Call) and leave sp at 900 with nothing pushed, so the second
// Pop, step 5, faults. The step line and the list marker must name that Pop at 004, although pc
// has already moved on to 005.
TEST(DebugProgramView, AFaultIsShownAtTheWordAndLineThatFaulted) {
  const TempDir dir;
  const ProcessResult r =
      debugSource(dir, "reverse.s", kReverse, "continue\ninfo registers\nlist\nback\ninfo registers\n", "7\n");
  EXPECT_EQ(r.out,
            "step 0 at 000 start (reverse.s:2): Call ReadNumber; acc=0 sp=900; start\n"
            "7Fatal Error:  Stack Underflow line 4\n"
            "step 5 at 004 start+4 (reverse.s:6): Pop; acc=7 sp=900; fault: Stack Underflow line 4\n"
            // pc as the machine leaves it, and the word that faulted.
            "pc   005 start+5 (reverse.s:7)\n"
            "acc  7\n"
            "sp   900\n"
            "step 5 (back to step 0)\n"
            "char 0\n"
            "input 1 byte read\n"
            "output 38 bytes\n"
            "stopped at 004 start+4 (reverse.s:6): Stack Underflow\n"
            "      1  ; reads a number, prints it, then pops once too often\n"
            "      2  start:  Call ReadNumber\n"
            "      3          Push\n"
            "      4          Pop\n"
            "      5          Call PrintNumber\n"
            "=>    6          Pop\n"
            "      7          Halt\n"
            "      8  count:  word 4\n"
            "      9  msg:    string \"hi\"\n"
            // Back before the fault: no ending any more.
            "step 4 at 004 start+4 (reverse.s:6): Pop; acc=7 sp=900; back\n"
            "pc   004 start+4 (reverse.s:6)\n"
            "acc  7\n"
            "sp   900\n"
            "step 4 (back to step 0)\n"
            "char 0\n"
            "input 1 byte read\n"
            "output 1 byte\n");
  // A fault of the debugged program is a result to show, not an error of the session, so the
  // status stays 0.
  EXPECT_EQ(r.status, 0);
}

TEST(DebugProgramView, AHaltIsShownAtTheHaltNotAtTheDataAfterIt) {
  const TempDir dir;
  const ProcessResult r = debugSource(dir, "h.s", "NoOp\ndone: Halt\nnext: word 3\n", "continue\ninfo registers\nlist\n");
  EXPECT_NE(r.out.find("step 2 at 001 done (h.s:2): Halt; acc=0 sp=900; halted\n"), std::string::npos) << r.out;
  // The register itself is still reported as the machine left it, one past the Halt.
  EXPECT_NE(r.out.find("pc   002 next (h.s:3)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stopped at 001 done (h.s:2): Halt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("=>    2  done: Halt\n"), std::string::npos) << r.out;
}

// Covers both sides of the naming rule: `msg+2` is named because the string placed that word (its
// closing 0), while 600, 800 and 898 lie beyond everything the source placed and must not appear
// as a large offset from `msg`.
TEST(DebugProgramView, DataShowsAsDataAndFarAddressesByTheirNumber) {
  const TempDir dir;
  const ProcessResult r =
      debugSource(dir, "reverse.s", kReverse, "x count 4\nx 600\nx 898 2\nbreak 800\nwatch 600\nstep 3\ninfo stack\n", "7\n");
  // `x count 4` starts at 006 and runs on into the string at 007 to 009. After `step 3` the Push
  // and the first Pop have cancelled out, so sp is 900 and the stack is empty.
  EXPECT_EQ(r.out,
            "step 0 at 000 start (reverse.s:2): Call ReadNumber; acc=0 sp=900; start\n"
            "006  count                 4\n"
            "007  msg                 104  'h'\n"
            "008  msg+1               105  'i'\n"
            "009  msg+2                 0  '\\0'\n"
            "600                        0  Halt\n"  // no statement placed it: as the machine reads it
            "898                        0  Halt\n"
            "899                        0  Halt\n"
            "breakpoint 1 at 800\n"
            "watchpoint 2 on [600]\n"
            "step 3 at 003 start+3 (reverse.s:5): Call PrintNumber; acc=7 sp=900; step\n"
            "the stack is empty\n");
}

// Each ReadString uses up two typed lines, one thrown away and one stored: `hello` and `world` for
// the first call, `again` and `last` for the second. That is why each call waits twice at the same
// step. Both store at 100, so only `last` is printed.
TEST(DebugProgramView, AReadStringThatThrowsAwayATypedLineSaysSoOnce) {
  const TempDir dir;
  const char* const source = "start: LoadImmediate 100\n Call ReadString\n Call ReadString\n LoadImmediate 100\n"
                             " Call PrintString\n Halt\n";
  const ProcessResult r = debugSource(dir, "rs.s", source, "continue\nhello\nworld\nagain\nlast\n");
  EXPECT_EQ(r.out,
            "step 0 at 000 start (rs.s:1): LoadImmediate 100; acc=0 sp=900; start\n"
            "step 1 at 001 start+1 (rs.s:2): Call ReadString; acc=100 sp=900; waiting for input\n"
            "ReadString discarded 'hello': it throws away the rest of the line before it (all of the first line, "
            "when nothing has read it) and stores the next line\n"
            "step 1 at 001 start+1 (rs.s:2): Call ReadString; acc=100 sp=900; waiting for input\n"
            // The second ReadString throws away "again" too: the note is said once.
            "step 2 at 002 start+2 (rs.s:3): Call ReadString; acc=100 sp=900; waiting for input\n"
            "step 2 at 002 start+2 (rs.s:3): Call ReadString; acc=100 sp=900; waiting for input\n"
            "last\n"
            "step 6 at 005 start+5 (rs.s:6): Halt; acc=100 sp=900; halted\n");
}

// A change by hand cuts off the recorded future, but a line typed stays as
// typed: going back over its read and forward again reads it the same way.
TEST(DebugLooseEnds, SetThenBackKeepsTheLineTypedWithItsLineEnd) {
  const TempDir dir;
  // No input file is given, so `5` is the line the program reads. If `back` lost that line, the
  // second `s` would wait again and swallow `print acc` as program input; the transcript therefore
  // has one wait and ends with acc = 5.
  const ProcessResult r = debugSource(dir, "rn.s", "start: Call ReadNumber\n Store count\n Halt\ncount: word 0\n",
                                      "s\n5\nset [count] = 7\nback\ns\nprint acc\n");
  EXPECT_EQ(r.out,
            "step 0 at 000 start (rn.s:1): Call ReadNumber; acc=0 sp=900; start\n"
            "step 0 at 000 start (rn.s:1): Call ReadNumber; acc=0 sp=900; waiting for input\n"
            "step 1 at 001 start+1 (rn.s:2): Store 3 (count); acc=5 sp=900; step\n"
            "[003] = 7\n"
            "step 0 at 000 start (rn.s:1): Call ReadNumber; acc=0 sp=900; at the start\n"
            "step 1 at 001 start+1 (rn.s:2): Store 3 (count); acc=5 sp=900; step\n"
            "acc = 5\n");
}

// In `watch [count]` the brackets name the word at 003, not the value held there, so it gives the
// same watchpoint as `watch [3]`. When the Store changes that word, the stop is reported once, for
// the first of the two.
TEST(DebugLooseEnds, WatchTheWordAtUndisplayAndPrintFormats) {
  const TempDir dir;
  const ProcessResult r = debugSource(
      dir, "rn.s", "start: Call ReadNumber\n Store count\n Halt\ncount: word 0\n",
      "watch [count]\nwatch [3]\ndisplay acc\ndisplay [count]\nundisplay 1\nundisplay 1\ncontinue\nundisplay\ndisplay\n"
      "print/x -1\nprint/x count\np/c 105\nprint/c 10\nprint/d count*2\nprint/b 1\nx/x 1\n",
      "42\n");
  // A bare label prints as its address, hence count = 0x3 and count*2 = 6 even though the word
  // holds 42 by then. -1 in hexadecimal shows the full 32 bits.
  EXPECT_EQ(r.out,
            "step 0 at 000 start (rn.s:1): Call ReadNumber; acc=0 sp=900; start\n"
            "watchpoint 1 on [003] count\n"
            "watchpoint 2 on [003] count\n"
            "display 1: acc = 0\n"
            "display 2: [count] = 0\n"
            "deleted display 1\n"
            "error: no display 1\n"
            "step 2 at 002 start+2 (rn.s:3): Halt; acc=42 sp=900; watchpoint 1 [003] count 0 -> 42\n"
            "display 2: [count] = 42\n"  // numbers stay as they were given
            "deleted every display\n"
            "no displays\n"
            "-1 = 0xffffffff\n"
            "count = 0x3\n"
            "105 = 'i'\n"
            "10 = '\\n'\n"
            "count*2 = 6\n"
            "error: print/b: the formats are /x (hexadecimal), /c (a character) and /d (decimal)\n"
            "error: only print takes a format (print/x, print/c, print/d)\n");
  EXPECT_EQ(r.status, 1);  // the errors of a piped session
}

}  // namespace
}  // namespace decmach::testing

#endif
