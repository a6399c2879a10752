// The real process with hostile standard input and output: closed, full,
// non-blocking and huge. (The machine's own limits: the fault table of
// machine_test.)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

ProcessResult runWords(const std::map<Word, Word>& words, const ProcessOptions& options = {}) {
  TempDir dir;
  return runProcess({decmachBinary(), dir.write("program.txt", programText(words))}, options);
}

// Every kind of read once, then the number and the character it got, the
// string it read (from address 50) and a "!".
const std::map<Word, Word> kReadEverything = {
    {0, instr(Opcode::LoadImmediate, 7)}, {1, call(Service::ReadNumber)},
    {2, call(Service::PrintNumber)},      {3, instr(Opcode::ReadChar)},
    {4, call(Service::PrintNumber)},      {5, instr(Opcode::LoadImmediate, 50)},
    {6, call(Service::ReadString)},       {7, call(Service::PrintString)},
    {8, instr(Opcode::LoadImmediate, 33)}, {9, instr(Opcode::WriteChar)},
    {10, instr(Opcode::Halt)},            {50, 88}};

TEST(HostileConsole, InputClosedOrAtItsEndFromTheStart) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "at its end");
    const ProcessResult r = runWords(kReadEverything, withInputClosed(closed));
    // ReadNumber leaves 7, ReadChar gives the cell's 0, ReadString stores "".
    EXPECT_EQ(r.out, "70!");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    const ProcessResult prompt = runProcess({decmachBinary()}, withInputClosed(closed));
    EXPECT_EQ(prompt.out, "File to read from:  Could not open file.\n");
    EXPECT_EQ(prompt.status, 1);
  }
}

// A read error counts as the end of input.
TEST(HostileConsole, InputThatCannotBeRead) {
  TempDir dir;
  ProcessOptions options;
  options.stdinPath = dir.path();  // read() on a directory fails
  const ProcessResult r = runWords(kReadEverything, options);
  EXPECT_EQ(r.out, "70!");
  EXPECT_EQ(r.status, 0);
}

// With standard output closed the program file may get its descriptor;
// writes fail all the same and nothing reaches the file.
TEST(HostileConsole, OutputClosedFromTheStart) {
  TempDir dir;
  const std::string text = programText(kReadEverything);
  const std::string program = dir.write("program.txt", text);
  for (const bool inputToo : {false, true}) {
    ProcessOptions options;
    options.closeOutput = true;
    options.closeInput = inputToo;
    const ProcessResult r = runProcess({decmachBinary(), program}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(program), text);
  }
}

TEST(HostileConsole, TenMegabyteLineForReadString) {
  const std::string line(10 << 20, 'x');
  // 899 characters are kept and the line's rest fails the input; they do
  // not fit from address 50 on. Only those before a NUL are stored.
  const ProcessResult tooLong = runWords(kReadEverything, withInput("5 y\n" + line + "\nmore\n"));
  EXPECT_EQ(tooLong.out, "5121Fatal Error:  Bad Address line 6\n");
  EXPECT_EQ(tooLong.status, 1);

  const ProcessResult nul =
      runWords(kReadEverything, withInput("5 y\nabc" + std::string(1, '\0') + line + "\n"));
  EXPECT_EQ(nul.out, "5121abc!");
  EXPECT_EQ(nul.status, 0);
}

TEST(HostileConsole, ThousandDigitNumbers) {
  const std::map<Word, Word> readTwice = {
      {0, instr(Opcode::LoadImmediate, 7)}, {1, call(Service::ReadNumber)},
      {2, call(Service::PrintNumber)},      {3, call(Service::ReadNumber)},
      {4, call(Service::PrintNumber)},      {5, instr(Opcode::Halt)}};
  struct Case {
    std::string input;
    std::string out;
  };
  for (const Case& c : {
           Case{std::string(998, '0') + "42 9", "429"},
           Case{"-" + std::string(999, '0') + "1 9", "-19"},
           // Out of range: all the digits are taken, acc keeps 7, input fails.
           Case{std::string(1000, '9') + " 9", "77"},
           Case{"1" + std::string(999, '0') + " 9", "77"},
       }) {
    const ProcessResult r = runWords(readTwice, withInput(c.input));
    EXPECT_EQ(r.out, c.out) << c.input.substr(0, 12);
    EXPECT_EQ(r.status, 0);
  }
}

// Reads numbers until the input ends (acc then stays 0) and prints each one.
const std::map<Word, Word> kEchoNumbers = {
    {0, instr(Opcode::LoadImmediate, 0)}, {1, call(Service::ReadNumber)},
    {2, instr(Opcode::JumpIfZero, 5)},    {3, call(Service::PrintNumber)},
    {4, instr(Opcode::Jump, 0)},          {5, instr(Opcode::Halt)}};

// Standard input from a file whose offset the test shares: where it stands
// after the run tells how far the program read.
struct SharedInput {
  explicit SharedInput(const TempDir& dir, const std::string& text)
      : size(static_cast<off_t>(text.size())),
        fd(::open(dir.write("input", text).c_str(), O_RDONLY)) {}
  ~SharedInput() { ::close(fd); }
  off_t offset() const { return ::lseek(fd, 0, SEEK_CUR); }
  off_t size;
  int fd;
};

std::string manyOnes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "1\n";
  return text;
}

// Like `decmach p.txt | head -c 1`, or a reader that is gone before the
// first write: the process is not killed; it reads its whole input, drops
// its output and ends with status 1.
TEST(HostileConsole, OutputToAClosedPipeDropsOutputAndTheRunGoesOn) {
  for (const bool readsFirst : {false, true}) {
    SCOPED_TRACE(readsFirst ? "the reader takes a little first" : "the reader is gone at once");
    TempDir dir;
    // A megabyte of output when the reader takes some: more than it can
    // have taken, so that a write fails after it left.
    SharedInput input(dir, manyOnes(readsFirst ? 1'000'000 : 100'000));
    ChildProcess child({decmachBinary(), dir.write("program.txt", programText(kEchoNumbers))},
                       withStdinFd(input.fd));
    if (readsFirst) {
      child.readSome();
      EXPECT_EQ(child.output().substr(0, 1), "1");
    }
    child.closeOutput();
    const ProcessResult r = child.finish();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(input.offset(), input.size);  // every number was read
  }
}

// Descriptors left non-blocking by whoever started the process: reads and
// writes that would block must wait, not count as the end or as a failure.
TEST(HostileConsole, NonBlockingInputAndOutput) {
  TempDir dir;
  ProcessOptions options;
  options.nonBlocking = true;
  ChildProcess child({decmachBinary(), dir.write("program.txt", programText(kEchoNumbers))},
                     options);
  std::string input, expected;
  for (int i = 0; i < 100000; ++i) input += "123456\n";
  for (int i = 0; i < 100000; ++i) expected += "123456";
  // The input pipe is empty at first, then full while the test writes; the
  // output pipe fills up because the test reads it only afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::thread writer([&] {
    try {
      child.write(input);
    } catch (const std::exception&) {
      // The child ended early; the checks below tell.
    }
    child.closeInput();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool complete = child.waitForOutput(expected, std::chrono::seconds(60));
  writer.join();
  const ProcessResult r = child.finish();
  EXPECT_TRUE(complete);
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_TRUE(r.out == expected);
  EXPECT_EQ(r.status, 0);
}

// A full disk: the output is dropped and the status is 1, whichever way it
// was written; a run that writes nothing ends well.
TEST(HostileConsole, OutputToAFullDevice) {
  std::map<Word, Word> printString = {{0, instr(Opcode::LoadImmediate, 50)},
                                      {1, call(Service::PrintString)}};
  for (Word a = 50; const char c : std::string("Hello\n")) printString[a++] = c;
  const struct {
    const char* what;
    std::map<Word, Word> words;
    int status;
  } cases[] = {
      {"WriteChar", {{0, instr(Opcode::LoadImmediate, 72)}, {1, instr(Opcode::WriteChar)}}, 1},
      {"PrintString", printString, 1},
      {"nothing written", {{0, instr(Opcode::LoadImmediate, 72)}}, 0},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runWords(c.words, withStdout("/dev/full"));
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.signal, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

}  // namespace
}  // namespace decmach::testing
