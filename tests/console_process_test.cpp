// The console of the real process on pipes: when output reaches the reader,
// and output at a signal. (A closed or full output: hostile_console_test.)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

using std::chrono::seconds;

// Puts `text` from address `at` on, one character per word, then a 0 word.
void putString(std::map<Word, Word>& words, Word at, std::string_view text) {
  for (const char c : text) words[at++] = static_cast<unsigned char>(c);
  words[at] = 0;
}

// Asks for a name, reads it with ReadString and greets by it.
std::map<Word, Word> greeting() {
  std::map<Word, Word> words = {
      {0, instr(Opcode::LoadImmediate, 100)}, {1, call(Service::PrintString)},
      {2, instr(Opcode::LoadImmediate, 200)}, {3, call(Service::ReadString)},
      {4, instr(Opcode::LoadImmediate, 120)}, {5, call(Service::PrintString)},
      {6, instr(Opcode::LoadImmediate, 200)}, {7, call(Service::PrintString)},
      {8, instr(Opcode::LoadImmediate, 130)}, {9, call(Service::PrintString)},
      {10, instr(Opcode::Halt)}};
  putString(words, 100, "Name? ");
  putString(words, 120, "Hi, ");
  putString(words, 130, "!\n");
  return words;
}

// Each prompt is on the pipe while the process waits for the answer to it.
TEST(ConsoleProcess, PromptsReachAPipeBeforeInputArrives) {
  TempDir dir;
  dir.write("greet.txt", programText(greeting()));
  ProcessOptions options;
  options.workingDirectory = dir.path();
  ChildProcess child({decmachBinary()}, options);

  ASSERT_TRUE(child.waitForOutput("File to read from:  ", seconds(20))) << child.output();
  EXPECT_EQ(child.output(), "File to read from:  ");
  child.write("greet.txt\n");
  ASSERT_TRUE(child.waitForOutput("Name? ", seconds(20))) << child.output();
  EXPECT_EQ(child.output(), "File to read from:  Name? ");
  // The line end after the typed file name is what ReadString's first line
  // read takes; the name comes on the next line.
  child.write("Ada\n");
  const ProcessResult r = child.finish();
  EXPECT_EQ(r.out, "File to read from:  Name? Hi, Ada!\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ConsoleProcess, OutputWithoutAFinalLineEndReachesThePipe) {
  TempDir dir;
  std::map<Word, Word> words = {{0, instr(Opcode::LoadImmediate, 50)},
                                {1, call(Service::PrintString)},
                                {2, instr(Opcode::LoadImmediate, 42)},
                                {3, call(Service::PrintNumber)}};
  putString(words, 50, "no line end ");
  const ProcessResult r = runProcess({decmachBinary(), dir.write("p.txt", programText(words))});
  EXPECT_EQ(r.out, "no line end 42");
  EXPECT_EQ(r.status, 0);
}

// A program that writes, waits for a character (which flushes what it wrote
// so far), writes more and then loops for ever. The signal ends it, and what
// it wrote after the read still reaches the pipe.
TEST(ConsoleProcess, EndingSignalsDeliverWhatWasWritten) {
  std::map<Word, Word> words = {
      {0, instr(Opcode::LoadImmediate, 100)}, {1, call(Service::PrintString)},
      {2, instr(Opcode::ReadChar)},           {3, instr(Opcode::LoadImmediate, 120)},
      {4, call(Service::PrintString)},        {5, instr(Opcode::Jump, 5)}};
  putString(words, 100, "ready ");
  putString(words, 120, "then more, no line end");
  TempDir dir;
  const std::string program = dir.write("p.txt", programText(words));

  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ChildProcess child({decmachBinary(), program});
    ASSERT_TRUE(child.waitForOutput("ready ", seconds(20))) << child.output();
    const long ticks = child.cpuTicks();
    child.write("x");
    // The endless loop is the only thing that burns processor time: once some
    // has gone by, the second string was written.
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    while (child.cpuTicks() < ticks + 10 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.signal(sig);
    const ProcessResult r = child.finish();
    EXPECT_EQ(r.out, "ready then more, no line end");
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.status, -1);
  }
}

}  // namespace
}  // namespace decmach::testing
