// decmach at the edges of its process: ending signals while the reader of its
// output has stalled, a file-size limit, a program file that fails to read,
// and the two words it answers instead of loading a file.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

using std::chrono::seconds;

// Writes `count` x characters, then loops for ever (or halts) without writing.
std::map<Word, Word> writeXs(Word count, bool thenHalt) {
  return {{0, instr(Opcode::LoadImmediate, 'x')}, {1, instr(Opcode::WriteChar)},
          {2, instr(Opcode::Load, 20)},           {3, instr(Opcode::Subtract, 21)},
          {4, instr(Opcode::Store, 20)},          {5, instr(Opcode::JumpIfPositive, 0)},
          {6, instr(thenHalt ? Opcode::Halt : Opcode::Jump, 6)},
          {20, count},                            {21, 1}};
}

// A reader that never reads: the pipe fills and every write blocks. Two
// ways to meet it: the signal comes while a flush blocks (an endless stream
// of output), or while the program computes with bytes pending that the
// handler itself cannot deliver (70000 bytes: a pipe's 65536 went out, the
// rest waits in the buffer).
TEST(ProcessEdges, EndingSignalEndsThoughTheReaderStalled) {
  TempDir dir;
  const std::string endless = dir.write("endless.txt", programText({{0, instr(Opcode::LoadImmediate, 'x')},
                                                                    {1, instr(Opcode::WriteChar)},
                                                                    {2, instr(Opcode::Jump, 1)}}));
  const std::string pending = dir.write("pending.txt", programText(writeXs(70000, false)));
  const std::pair<std::string, int> cases[] = {{endless, SIGTERM}, {pending, SIGINT}, {pending, SIGHUP}};
  for (const auto& [program, sig] : cases) {
    SCOPED_TRACE(program + " " + std::to_string(sig));
    ChildProcess child({decmachBinary(), program});
    // The pipe fills; the program then blocks or loops.
    ASSERT_TRUE(child.waitForOutputToSettle(seconds(30)));
    child.signal(sig);
    ASSERT_TRUE(child.waitForExit(seconds(30)));
    const ProcessResult r = child.finish();
    EXPECT_EQ(r.signal, sig);
    EXPECT_GE(r.out.size(), 4096u);
    EXPECT_EQ(r.out.find_first_not_of('x'), std::string::npos);
  }
}

// After the first ending signal, a second one ends the process at once, by
// itself: the process ends by the second signal, not by the first one's
// bounded delivery.
TEST(ProcessEdges, SecondEndingSignalEndsAtOnce) {
  TempDir dir;
  const std::string program = dir.write("p.txt", programText(writeXs(70000, false)));
  ChildProcess child({decmachBinary(), program});
  ASSERT_TRUE(child.waitForOutputToSettle(seconds(30)));
  child.signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  child.signal(SIGINT);
  ASSERT_TRUE(child.waitForExit(seconds(30)));
  EXPECT_EQ(child.finish().signal, SIGINT);
}

// A reader that reads, only slowly, still gets every byte before the end.
TEST(ProcessEdges, EndingSignalDeliversToAReaderThatReads) {
  TempDir dir;
  ChildProcess child({decmachBinary(), dir.write("p.txt", programText(writeXs(70000, false)))});
  // A full pipe: the rest is in the buffer, and the program loops.
  ASSERT_TRUE(child.waitForOutputToSettle(seconds(30)));
  child.signal(SIGTERM);
  const ProcessResult r = child.finish();
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.out, std::string(70000, 'x'));
}

// A write that the file-size limit refuses is a failed write: the rest of the
// output is dropped, the run goes on to its Halt, the status is 1.
TEST(ProcessEdges, FileSizeLimitIsAFailedWrite) {
  TempDir dir;
  const std::string out = dir.write("out", "");
  ProcessOptions options = withStdout(out);
  options.limits = {{RLIMIT_FSIZE, 4096}};
  const ProcessResult r =
      runProcess({decmachBinary(), dir.write("p.txt", programText(writeXs(100000, true)))}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(out), std::string(4096, 'x'));
}

// A program file whose reading fails (reading /proc/self/mem at its start
// is an I/O error) is not run as an empty program.
TEST(ProcessEdges, ProgramFileThatFailsToRead) {
  const ProcessResult r = runProcess({decmachBinary(), "/proc/self/mem"});
  EXPECT_EQ(r.out, "Could not open file.\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ProcessEdges, HelpAndVersionWhenNoSuchFile) {
  const ProcessResult help = runProcess({decmachBinary(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: decmach PROGRAM.txt\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("decmach-tools --help"), std::string::npos);
  EXPECT_NE(help.out.find("man decmach"), std::string::npos);
  const ProcessResult version = runProcess({decmachBinary(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("decmach ", 0), 0u);
  EXPECT_EQ(version.err, "");

  // A file of that name is a program like any other.
  TempDir dir;
  const std::string hi = readFile(sourceDir() + "/examples/hi/program.txt");
  for (const std::string name : {"--help", "--version"}) {
    dir.write(name, hi);
    ProcessOptions options;
    options.workingDirectory = dir.path();
    const ProcessResult r = runProcess({decmachBinary(), name}, options);
    EXPECT_EQ(r.out, readFile(sourceDir() + "/examples/hi/expected")) << name;
    EXPECT_EQ(r.status, 0);
  }
}

// Assembler source given in place of a program text: the loader's message
// and status as ever, and a hint on standard error.
TEST(ProcessEdges, AssemblerSourceGetsAHint) {
  TempDir dir;
  const struct {
    std::string text;
    bool hint;
  } cases[] = {
      {readFile(sourceDir() + "/examples/sum/program.s"), true},
      {"\xEF\xBB\xBF\n  start: Halt\n", true},
      {"; only a comment\n", true},
      {"start: Halt\x01\n", false},
      {"9x9: 5\n", false},
      {"000: 5\n; a note where a record should be\n", false},
      {"000: 5x\n001: 6\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const std::string program = dir.write("p", c.text);
    const ProcessResult r = runProcess({decmachBinary(), program});
    EXPECT_EQ(r.out.rfind("Bad ", 0), 0u) << r.out;
    EXPECT_EQ(r.status, 1);
    if (c.hint) {
      EXPECT_EQ(r.err, "decmach: " + program +
                           " looks like assembler source, not a program text; assemble it first: "
                           "decmach-tools asm " + program + " -o PROGRAM.txt\n");
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace decmach::testing
