// The decmach process from start to exit: the program file's name, loading,
// the messages and the exit status.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace decmach::testing {
namespace {

// Program texts used below.
const char* const kEcho = "000: 10000\n001: 11000\n002: 0\n*\n";          // ReadChar, WriteChar, Halt
const char* const kReadCharPrint = "000: 10000\n001: 16900\n*\n";         // ReadChar, PrintNumber
const char* const kReadStringPrint = "000: 3100\n001: 16975\n002: 16925\n*\n";  // ReadString, PrintString at 100

ProcessResult decmach(const std::vector<std::string>& args, const std::string& input, const std::string& dir = "") {
  std::vector<std::string> argv{decmachBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.input = input;
  options.workingDirectory = dir;
  return runProcess(argv, options);
}

TEST(Startup, NameFromTheArgument) {
  TempDir dir;
  const std::string program = dir.write("with blanks in it.txt", kReadStringPrint);
  // Nothing is written before loading and nothing read before the program
  // reads: its ReadString discards the first line typed.
  const auto run = decmach({program, "ignored", "also ignored"}, "first\nsecond\n");
  EXPECT_EQ(run.out, "second");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(Startup, NameFromThePrompt) {
  TempDir dir;
  dir.write("prog.txt", kEcho);
  dir.write("p2.txt", kReadStringPrint);
  struct Case {
    std::string input;
    std::string program;
    std::string out;
  } cases[] = {
      // The first word is the name; the rest of its line is the program's input.
      {"  \n\n\t prog.txt X\n", "prog.txt", "File to read from:  X"},
      // ReadString's first line read takes the rest of the name's line.
      {"p2.txt\nhello\n", "p2.txt", "File to read from:  hello"},
      {"p2.txt tail\nhello\n", "p2.txt", "File to read from:  hello"},
  };
  for (const Case& c : cases) {
    const auto run = decmach({}, c.input, dir.path());
    EXPECT_EQ(run.out, c.out) << c.input;
    EXPECT_EQ(run.status, 0);
  }
  // A name followed directly by the end of input is taken whole; the program's
  // read then meets the end (ReadChar yields the empty cell, 0).
  dir.write("rc.txt", kReadCharPrint);
  const auto run = decmach({}, "rc.txt", dir.path());
  EXPECT_EQ(run.out, "File to read from:  0");
}

TEST(Startup, FilesThatCannotBeOpened) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  } cases[] = {
      {{""}, "", "Could not open file.\n"},
      {{dir.path() + "/missing.txt"}, "", "Could not open file.\n"},
      {{dir.path()}, "", "Could not open file.\n"},
      {{}, "", "File to read from:  Could not open file.\n"},
      {{}, "  \n  ", "File to read from:  Could not open file.\n"},
      {{}, "missing.txt\n", "File to read from:  Could not open file.\n"},
  };
  for (const Case& c : cases) {
    const auto run = decmach(c.args, c.input, dir.path());
    EXPECT_EQ(run.out, c.out) << c.input;
    EXPECT_EQ(run.status, 1) << c.input;
  }
}

TEST(Startup, LongNamesAreHeldInFull) {
  TempDir dir;
  const std::string name(200, 'n');
  dir.write(name, "000: 3065\n001: 11000\n*\n");
  EXPECT_EQ(decmach({dir.path() + "/" + name}, "").out, "A");
  EXPECT_EQ(decmach({}, name + "\n", dir.path()).out, "File to read from:  A");
  EXPECT_EQ(decmach({dir.path() + "/" + std::string(49, 'n')}, "").out, "Could not open file.\n");
}

TEST(Startup, ExitStatusAndMessages) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::string out;
    int status;
  } cases[] = {
      {"halt", "000: 3072\n001: 11000\n*\n", "H", 0},
      {"bad opcode after unfinished output", "000: 3072\n001: 11000\n002: 99000\n*\n",
       "HFatal Error:  Bad Opcode line 2\n", 1},
      {"divide by zero", "000: 9005\n*\n", "Fatal Error:  Divide By Zero line 0\n", 1},
      {"bad address record: the program does not run", "000: 3072\n001: 11000\n900: 1\n*\n",
       "Bad address in file at line 3.\n", 1},
      {"bad value record", "000: 3072\n001: 11000\n002: x\n*\n", "Bad value in file at line 3.\n", 1},
      {"empty file", "", "", 0},
  };
  for (const Case& c : cases) {
    const auto run = decmach({dir.write("p.txt", c.text)}, "");
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
  }
}

}  // namespace
}  // namespace decmach::testing
