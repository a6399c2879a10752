// decmach-tools debug as a person's pipe would drive it: commands in, the
// exact answers out. Every command and its short forms are in one of the
// transcripts; each transcript is one session on the same small program.
#ifdef DECMACH_TOOLS_BINARY

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "debugger/command_table.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

// Three doublings printed, then one character echoed.
const char* const kSource = R"(; three doublings, a character echoed
main:   LoadImmediate 3
        Store count
again:  Call double
        Call PrintNumber
        LoadImmediate 10
        WriteChar
        Load count
        Subtract one
        Store count
        JumpIfPositive again
        ReadChar
        WriteChar
        Halt
double: Store value
        Add value
        Return
count:  word 0
one:    word 1
value:  word 0
)";

// One whole session: the lines fed to the debugger, and the exact output and status they must
// give.
struct Transcript {
  // Shown with a failure, as the table is run by a single test.
  const char* name;
  bool inputFile;  // the program's input "x" from --input, or else from the commands
  // One command to a line. An empty line repeats the command before it: in "Stepping" the one
  // after `step 3` goes from step 4 to step 7.
  const char* commands;
  // Compared with the whole of standard output, so the program's own output is mixed in at the
  // point where the session shows it.
  const char* expected;
  // 1 when a command in the session was refused, as in "Mistakes" and "Questions", else 0; a
  // refused command does not end the session.
  int status;
};

const Transcript kTranscripts[] = {
    {"Stepping", true,
     R"(step
step 3

next
info registers
back
rs
reverse-step 2

)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
step 1 at 001 main+1 (calls.s:3): Store 16 (count); acc=3 sp=900; step
step 4 at 014 double+1 (calls.s:16): Add 18 (value); acc=3 sp=899; step
6
step 7 at 004 again+2 (calls.s:6): LoadImmediate 10; acc=6 sp=900; step
step 8 at 005 again+3 (calls.s:7): WriteChar; acc=10 sp=900; step
pc   005 again+3 (calls.s:7)
acc  10
sp   900
step 8 (back to step 0)
char 0
input 0 bytes read
output 1 byte
step 7 at 004 again+2 (calls.s:6): LoadImmediate 10; acc=6 sp=900; back
step 6 at 003 again+1 (calls.s:5): Call PrintNumber; acc=6 sp=900; back
step 4 at 014 double+1 (calls.s:16): Add 18 (value); acc=3 sp=899; back
step 2 at 002 again (calls.s:4): Call 13 (double); acc=3 sp=900; back
)",
     0},
    {"Breakpoints", true,
     R"(break double
b again if [count] == 1
info breakpoints
c
c
delete 1
c
run
rc
delete
info breakpoints
c
c
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
breakpoint 1 at 013 double (calls.s:15)
breakpoint 2 at 002 again (calls.s:4) if [count] == 1
1  breakpoint at 013 double (calls.s:15), hit 0 times
2  breakpoint at 002 again (calls.s:4) if [count] == 1, hit 0 times
step 3 at 013 double (calls.s:15): Store 18 (value); acc=3 sp=899; breakpoint 1
6
step 14 at 013 double (calls.s:15): Store 18 (value); acc=2 sp=899; breakpoint 1
deleted 1
4
step 24 at 002 again (calls.s:4): Call 13 (double); acc=1 sp=900; breakpoint 2
6
4
step 24 at 002 again (calls.s:4): Call 13 (double); acc=1 sp=900; breakpoint 2
step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; at the start
deleted every breakpoint and watchpoint
no breakpoints or watchpoints
6
4
2
x
step 38 at 012 again+10 (calls.s:14): Halt; acc=120 sp=900; halted
step 38 at 012 again+10 (calls.s:14): Halt; acc=120 sp=900; halted already ('run' starts again)
)",
     0},
    {"Watchpoints", true,
     R"(watch count
watch acc
watch sp
c
c
c
rc
info b
delete 2
delete 3
c
c
rc
rc
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
watchpoint 1 on [016] count
watchpoint 2 on acc
watchpoint 3 on sp
step 1 at 001 main+1 (calls.s:3): Store 16 (count); acc=3 sp=900; watchpoint 2 acc 0 -> 3
step 2 at 002 again (calls.s:4): Call 13 (double); acc=3 sp=900; watchpoint 1 [016] count 0 -> 3
step 3 at 013 double (calls.s:15): Store 18 (value); acc=3 sp=899; watchpoint 3 sp 900 -> 899
step 2 at 002 again (calls.s:4): Call 13 (double); acc=3 sp=900; watchpoint 1 [016] count 0 -> 3
1  watchpoint on [016] count, hit 1 time
2  watchpoint on acc, hit 1 time
3  watchpoint on sp, hit 1 time
deleted 2
deleted 3
6
step 12 at 009 again+7 (calls.s:11): JumpIfPositive 2 (again); acc=2 sp=900; watchpoint 1 [016] count 3 -> 2
4
step 23 at 009 again+7 (calls.s:11): JumpIfPositive 2 (again); acc=1 sp=900; watchpoint 1 [016] count 2 -> 1
step 12 at 009 again+7 (calls.s:11): JumpIfPositive 2 (again); acc=2 sp=900; watchpoint 1 [016] count 3 -> 2
step 2 at 002 again (calls.s:4): Call 13 (double); acc=3 sp=900; watchpoint 1 [016] count 0 -> 3
)",
     0},
    {"Calls", true,
     R"(step 4
info stack
reverse-finish
next
next
reverse-next
step 2
finish
until-io
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
step 4 at 014 double+1 (calls.s:16): Add 18 (value); acc=3 sp=899; step
899            2  return address: 002 again (calls.s:4)
step 2 at 002 again (calls.s:4): Call 13 (double); acc=3 sp=900; back at the Call
step 6 at 003 again+1 (calls.s:5): Call PrintNumber; acc=6 sp=900; step
6
step 7 at 004 again+2 (calls.s:6): LoadImmediate 10; acc=6 sp=900; step
step 6 at 003 again+1 (calls.s:5): Call PrintNumber; acc=6 sp=900; back
6
step 8 at 005 again+3 (calls.s:7): WriteChar; acc=10 sp=900; step

4
2
x
step 38 at 012 again+10 (calls.s:14): Halt; acc=120 sp=900; halted
step 38 at 012 again+10 (calls.s:14): Halt; acc=120 sp=900; halted already ('run' starts again)
)",
     0},
    {"ConsoleAhead", true,
     R"(until-io
until-io
n 2
output
reverse-continue
output
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
step 6 at 003 again+1 (calls.s:5): Call PrintNumber; acc=6 sp=900; console write next
6
step 8 at 005 again+3 (calls.s:7): WriteChar; acc=10 sp=900; console write next

step 10 at 007 again+5 (calls.s:9): Subtract 17 (one); acc=3 sp=900; step
6
step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; at the start
)",
     0},
    {"Inspecting", true,
     R"(step 4
print acc
p [count] + 1
print double
p count*2 == 32
x main 4
x count
list
list main
display acc
display [value] * 2
display
step
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
step 4 at 014 double+1 (calls.s:16): Add 18 (value); acc=3 sp=899; step
acc = 3
[count] + 1 = 4
double = 13
count*2 == 32 = 1
000  main               3003  LoadImmediate 3
001  main+1             4016  Store 16 (count)
002  again             16013  Call 13 (double)
003  again+1           16900  Call PrintNumber
016  count                 3
     11          JumpIfPositive again
     12          ReadChar
     13          WriteChar
     14          Halt
     15  double: Store value
=>   16          Add value
     17          Return
     18  count:  word 0
     19  one:    word 1
     20  value:  word 0
      1  ; three doublings, a character echoed
      2  main:   LoadImmediate 3
      3          Store count
      4  again:  Call double
      5          Call PrintNumber
      6          LoadImmediate 10
      7          WriteChar
      8          Load count
      9          Subtract one
     10          Store count
display 1: acc = 3
display 2: [value] * 2 = 6
display 1: acc = 3
display 2: [value] * 2 = 6
step 5 at 015 double+2 (calls.s:17): Return; acc=6 sp=899; step
display 1: acc = 6
display 2: [value] * 2 = 6
)",
     0},
    {"Changing", true,
     R"(step 4
set acc = 7
set [value] = acc - 2
x value
set sp = 899
set pc = double+2
step
back
back
c
output
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
step 4 at 014 double+1 (calls.s:16): Add 18 (value); acc=3 sp=899; step
acc = 7
[018] = 5
018  value                 5
sp = 899
pc = 15
step 5 at 003 again+1 (calls.s:5): Call PrintNumber; acc=7 sp=900; step
step 4 at 015 double+2 (calls.s:17): Return; acc=7 sp=899; back
step 3 at 013 double (calls.s:15): Store 18 (value); acc=3 sp=899; back
6
4
2
x
step 38 at 012 again+10 (calls.s:14): Halt; acc=120 sp=900; halted
6
4
2
x
)",
     0},
    {"Mistakes", true,
     R"(bogus
step x
step 0
break
break nosuch
break 900
break calls.s:99
break main if acc +
watch
x
print [900]
print 1/0
print
set foo = 1
set acc 5
info foo
delete 9
delete x
help nosuch
run now
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
error: unknown command 'bogus'; 'help' lists the commands
error: 'x' is not a count (1 or more)
error: '0' is not a count (1 or more)
error: break needs a location: break LOC [if COND]
error: cannot use nosuch: unknown label 'nosuch'
error: cannot use 900: address '900' is outside 0..899
error: cannot use calls.s:99: no statement at or after line 99 of calls.s
error: the condition: an operand is missing at the end
error: watch needs a location, acc or sp
error: x needs a location: x LOC [COUNT]
error: [900] is outside memory (0..899)
error: division by zero
error: an expression is missing
error: set can change acc, pc, sp or [LOC], not 'foo'
error: set needs acc|pc|sp|[LOC] = EXPR
error: info needs breakpoints, registers or stack
error: no breakpoint or watchpoint 9
error: 'x' is not a number
error: no command 'nosuch'
error: run takes no arguments
)",
     1},
    {"Questions", true,
     R"(continue
why acc
last count
history count
history sp 2
why value 2
goto output 3
goto input 1
goto 50%
goto 5
set [count] = 7
history count
why count
goto 99
goto output 99
goto 101%
last
why acc 0
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
6
4
2
x
step 38 at 012 again+10 (calls.s:14): Halt; acc=120 sp=900; halted
acc = 120: step 35 at 010 again+8 (calls.s:12): ReadChar: read "x" at input byte 1
step 33 at 008 again+6 (calls.s:10): Store 16 (count); acc=0 sp=900; [016] count 1 -> 0
step 1 at 001 main+1 (calls.s:3): Store 16 (count): 0 -> 3
step 11 at 008 again+6 (calls.s:10): Store 16 (count): 3 -> 2
step 22 at 008 again+6 (calls.s:10): Store 16 (count): 2 -> 1
step 24 at 002 again (calls.s:4): Call 13 (double): 900 -> 899
step 27 at 015 double+2 (calls.s:17): Return: 899 -> 900
[018] value = 1: step 25 at 013 double (calls.s:15): Store 18 (value): 1
  acc = 1: step 21 at 007 again+5 (calls.s:9): Subtract 17 (one): 2 - 1
step 17 at 003 again+1 (calls.s:5): Call PrintNumber; acc=4 sp=900; writes output byte 3
4
2
step 35 at 010 again+8 (calls.s:12): ReadChar; acc=0 sp=900; reads input byte 1
step 19 at 005 again+3 (calls.s:7): WriteChar; acc=10 sp=900; goto
step 5 at 015 double+2 (calls.s:17): Return; acc=6 sp=899; goto
[016] = 7
step 1 at 001 main+1 (calls.s:3): Store 16 (count): 0 -> 3
step 5: set by hand: 3 -> 7
[016] count = 7: set by hand at step 5
error: step 99 is not recorded: the run reaches from step 0 to step 5
error: no step of the recorded run wrote output byte 99
error: goto N% needs N from 0 to 100
error: usage: last LOC|acc|sp
error: why LOC|acc|sp [DEPTH]: DEPTH must be 1 or more
)",
     1},
    {"InputFromTheTerminal", false,
     R"(c
y
back 3
c
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
6
4
2
step 35 at 010 again+8 (calls.s:12): ReadChar; acc=0 sp=900; waiting for input
y
step 38 at 012 again+10 (calls.s:14): Halt; acc=121 sp=900; halted
step 35 at 010 again+8 (calls.s:12): ReadChar; acc=0 sp=900; back
y
step 38 at 012 again+10 (calls.s:14): Halt; acc=121 sp=900; halted
)",
     0},
    {"ShortForms", true,
     R"(s
s 2
r
h s
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
step 1 at 001 main+1 (calls.s:3): Store 16 (count); acc=3 sp=900; step
step 3 at 013 double (calls.s:15): Store 18 (value); acc=3 sp=899; step
6
4
2
x
step 38 at 012 again+10 (calls.s:14): Halt; acc=120 sp=900; halted
step [N]
  run N instructions (1)
  also: s
)",
     0},
    {"Quit", true,
     R"(help step
help rs
q
step
)",
     R"(step 0 at 000 main (calls.s:2): LoadImmediate 3; acc=0 sp=900; start
step [N]
  run N instructions (1)
  also: s
back [N]
  go N steps backwards (1)
  also: reverse-step rs
)",
     0},
};

// Gives each test a directory holding the program in both forms, source and assembled text, along
// with its input. GoogleTest builds a new fixture for each test, so files that one test adds are
// not seen by another.
class DebugTranscripts : public ::testing::Test {
 protected:
  // Assembles kSource inside the test process, so the sessions start from a program text and do
  // not depend on the debugger's own handling of sources.
  void SetUp() override {
    const tools::Assembly a = tools::assemble(kSource);
    // A fatal failure here keeps the test body from running, so no session is started on a program
    // that did not assemble.
    ASSERT_TRUE(a.ok());
    // The debug information below names calls.s without a directory. The source lies under that
    // name in the directory the sessions run from, and `list` has its lines to show.
    dir_.write("calls.s", kSource);
    program_ = dir_.write("calls.txt", tools::formatProgramText(a.memory, tools::debugInfoOf(a, "calls.s")));
    // A single byte with no line end. Its code is 120, the acc seen at the halt; the session that
    // types `y` instead ends with 121.
    input_ = dir_.write("in", "x");
  }
  // Runs one session on the assembled program and waits for its result. Each call starts a new
  // process, so breakpoints, displays and recorded steps do not carry over from one transcript to
  // the next.
  ProcessResult debug(const std::string& commands, bool inputFile) {
    std::vector<std::string> args = {DECMACH_TOOLS_BINARY, "debug", program_};
    // Without the option the program's ReadChar takes its line from `commands`, as in
    // "InputFromTheTerminal", where `y` follows the `c` that runs into the read.
    if (inputFile) args.insert(args.end(), {"--input", input_});
    ProcessOptions options = withInput(commands);
    options.workingDirectory = dir_.path();
    return runProcess(args, options);
  }

  TempDir dir_;
  // Path of the assembled program text, not of calls.s; set in SetUp, like input_.
  std::string program_;
  std::string input_;
};

// The checks are EXPECTs, so one run reports every transcript that differs instead of stopping at
// the first.
TEST_F(DebugTranscripts, AnswerEachCommandExactly) {
  for (const Transcript& t : kTranscripts) {
    SCOPED_TRACE(t.name);
    const ProcessResult r = debug(t.commands, t.inputFile);
    EXPECT_EQ(r.out, t.expected);
    EXPECT_EQ(r.status, t.status);
    // Holds for "Mistakes" as well: a refused command is answered in the transcript on standard
    // output, and standard error stays empty.
    EXPECT_EQ(r.err, "");
  }
}

// The session begins just before the step that wrote the byte, with the
// output before it shown; a byte never written is refused, the session
// starting where the run ended.
TEST_F(DebugTranscripts, GotoOutputStartsAtTheStepThatWroteTheByte) {
  ProcessOptions options = withInput("step\nwhy acc 1\n");
  options.workingDirectory = dir_.path();
  // Byte 1 is the 6 from PrintNumber and byte 2 the line end from WriteChar at 005, the ninth
  // instruction to run. The session must open at step 8, with that WriteChar still to come.
  const ProcessResult r =
      runProcess({DECMACH_TOOLS_BINARY, "debug", program_, "--input", input_, "--goto-output", "2"}, options);
  // Only the 6 has been written at this point, so the line end after it is the debugger's. The
  // program's own appears as the empty line when `step` runs the WriteChar. `why acc 1` then looks
  // one level back, to the LoadImmediate 10 of step 7.
  EXPECT_EQ(r.out,
            "6\n"
            "step 8 at 005 again+3 (calls.s:7): WriteChar; acc=10 sp=900; writes output byte 2\n"
            "\n"
            "step 9 at 006 again+4 (calls.s:8): Load 16 (count); acc=10 sp=900; step\n"
            "acc = 10: step 7 at 004 again+2 (calls.s:6): LoadImmediate 10: the constant 10\n");
  EXPECT_EQ(r.status, 0);
  const ProcessResult beyond =
      runProcess({DECMACH_TOOLS_BINARY, "debug", program_, "--input", input_, "--goto-output", "9"}, options);
  // The whole run writes "6\n4\n2\nx", 7 bytes, so byte 9 does not exist. The comparison ends
  // where the line for step 38 begins, since `options` still holds the commands of the first
  // session and their answers are not the point here.
  EXPECT_EQ(beyond.out.substr(0, beyond.out.find("step 38")),
            "6\n4\n2\nx\nerror: the program wrote 7 bytes of output, not 9\n");
  EXPECT_EQ(beyond.status, 1);
}

// Goes through the debugger's own command table, so a command added there must show up in `help`
// without a change to this test.
TEST_F(DebugTranscripts, HelpListsEveryCommand) {
  const ProcessResult r = debug("help\n", true);
  // The search text starts with a line break and two blanks, so a usage counts only at the start
  // of its own help line, not when it turns up inside another description.
  for (const debugger::CommandSpec& c : debugger::commandSpecs())
    EXPECT_NE(r.out.find("\n  " + std::string(c.usage)), std::string::npos) << c.name;
  // With their short forms.
  EXPECT_NE(r.out.find("go N steps backwards (1) (also reverse-step, rs)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("run N instructions (1) (also s)\n"), std::string::npos) << r.out;
}

// Each case must fail before a session begins: a message on standard error, nothing on standard
// output. The status tells the kinds apart: 2 for a wrong command line, 1 for a file that cannot
// be read or used.
TEST_F(DebugTranscripts, BadCommandLinesAndFilesAreRefused) {
  const std::string tools = DECMACH_TOOLS_BINARY;
  struct Case {
    // The arguments after the tool's path, which the loop puts in front.
    std::vector<std::string> args;
    // Only the beginning of the expected message, because what follows can hold the path of the
    // temporary directory.
    const char* err;
    int status;
  };
  // The first word is well formed; the second, 99999999999, is far above 2147483647, the largest
  // value a 32-bit word can hold. The file can be read, and its content is what gets it refused.
  dir_.write("bad.txt", "000: 3003\n001: 99999999999\n");
  const Case cases[] = {
      {{"debug"}, "decmach-tools debug: missing PROGRAM\n", 2},
      {{"debug", "a", "b"}, "decmach-tools debug: more than one PROGRAM\n", 2},
      {{"debug", dir_.path() + "/none.txt"}, "decmach-tools debug: cannot read ", 1},
      {{"debug", dir_.path() + "/bad.txt"}, "decmach-tools debug: ", 1},
      {{"debug", program_, "--input", dir_.path() + "/none"}, "decmach-tools debug: cannot read ", 1},
      {{"debug", program_, "--goto-output", "0"}, "decmach-tools debug: --goto-output needs a byte number", 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), tools);
    // A command is waiting on standard input, so a session that started in spite of the error
    // would print its first step line and fail the check for empty output.
    const ProcessResult r = runProcess(args, withInput("step\n"));
    EXPECT_EQ(r.status, c.status) << args[1];
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << r.err;
    EXPECT_EQ(r.out, "") << "nothing runs";
  }
}

// A source is assembled on the fly and debugged as its program text is, with
// its warnings shown; one with errors is refused with them.
TEST_F(DebugTranscripts, ASourceIsAssembledOnTheFly) {
  const std::string source = dir_.path() + "/calls.s";
  const std::string commands = "break 5\ncontinue\nlist 5\nquit\n";
  ProcessOptions options = withInput(commands);
  options.workingDirectory = dir_.path();
  const ProcessResult fromText = runProcess({DECMACH_TOOLS_BINARY, "debug", program_, "--input", input_}, options);
  // Same options, input and directory as the run before; only the file given to the debugger
  // differs, so a difference in output can come only from how the program was loaded.
  const ProcessResult fromSource = runProcess({DECMACH_TOOLS_BINARY, "debug", source, "--input", input_}, options);
  EXPECT_EQ(fromSource.status, 0);
  EXPECT_EQ(fromSource.out, fromText.out);
  // Equal outputs alone would also pass if both sessions had lost the source positions; this makes
  // sure they are there.
  EXPECT_NE(fromSource.out.find("(calls.s:"), std::string::npos) << fromSource.out;
  // kSource gives no warnings, so nothing may be printed beside the session.
  EXPECT_EQ(fromSource.err, "");

  // Without the .s name too, as decmach tells a source from a program text.
  const std::string warned = dir_.write("warned", "start: Load 5\nNoOp\n");
  // The source has no Halt: after the Load at 000 and the NoOp at 001 the run reaches 002, a word
  // nothing placed. It holds 0, which the machine reads as Halt, so `continue` still ends.
  ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "debug", warned}, withInput("continue\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(warned + ":2:1: warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("; halted"), std::string::npos) << r.out;

  const std::string broken = dir_.write("broken.s", "start: Jump nowhere\n");
  r = runProcess({DECMACH_TOOLS_BINARY, "debug", broken}, withInput("step\n"));
  EXPECT_EQ(r.status, 1);
  // The message is compared whole. `start: Jump ` takes 12 columns, so the label begins at column
  // 13, and the marker under it is as long as `nowhere`, 7 characters.
  EXPECT_EQ(r.err, broken + ":1:13: error: undefined label 'nowhere'\nstart: Jump nowhere\n            ^~~~~~~\n");
  EXPECT_EQ(r.out, "") << "nothing runs";
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
