// Every case folder under examples/ runs through the real decmach process:
// program.txt as the argument, `input` on standard input, and standard output
// compared byte for byte with `expected`, the status with `status` (default 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/examples.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

namespace fs = std::filesystem;

// One test walks every case folder, so that a new folder is run without a
// rebuild of the test program.
TEST(Examples, EachRunsToItsTranscript) {
  const std::vector<fs::path> dirs = exampleDirs();
  ASSERT_FALSE(dirs.empty());
  for (const fs::path& dir : dirs) {
    SCOPED_TRACE(dir.string());
    ASSERT_TRUE(fs::exists(dir / "expected")) << "a case needs its expected transcript";
    const ExampleCase c = exampleCase(dir);
    ProcessOptions options;
    options.input = c.input;
    const ProcessResult run = runProcess({decmachBinary(), (dir / "program.txt").string()}, options);
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
  }
}

// The committed program texts are laid out exactly as the assembler writes
// them, so that assembling their sources reproduces them: one record per
// non-zero word in rising address order, then the end line; notes follow.
TEST(Examples, ProgramTextsHaveTheEmittedLayout) {
  const std::regex record("([0-8][0-9]{2}): (-?[1-9][0-9]*)\n");
  for (const fs::path& dir : exampleDirs()) {
    SCOPED_TRACE((dir / "program.txt").string());
    const std::string text = readFile((dir / "program.txt").string());
    std::size_t at = 0;
    int previous = -1;
    std::smatch match;
    while (at < text.size() && text[at] != '*') {
      const std::string rest = text.substr(at, text.find('\n', at) + 1 - at);
      ASSERT_TRUE(std::regex_match(rest, match, record)) << "record at byte " << at << ": " << rest;
      const int address = std::stoi(match[1].str());
      EXPECT_GT(address, previous) << rest;
      previous = address;
      at += rest.size();
    }
    ASSERT_LT(at, text.size()) << "no end line";
    EXPECT_EQ(text.compare(at, 2, "*\n"), 0) << "the end line is a lone *";
  }
}

// The layout faults that the user guide shows, with what the loader says.
TEST(GuideLayoutFaults, LoaderReportsThemAsTheGuideSays) {
  struct Row {
    const char* what;
    const char* text;
    const char* out;
    int status;
  };
  const Row rows[] = {
      {"correct", "000: 3072\n001: 11000\n*\n", "H", 0},
      {"blank after a value", "000: 3072 \n001: 11000\n*\n", "Bad address in file at line 1.\n", 1},
      {"empty line", "000: 3072\n\n001: 11000\n*\n", "Bad address in file at line 2.\n", 1},
      {"no digit in a value", "000: 3072\n001: x\n*\n", "Bad value in file at line 2.\n", 1},
      // Faults the loader cannot see: the program loads and does something else.
      {"one separator", "000:3072\n001: 11000\n*\n", "", 0},
      {"two-digit address", "07: 3072\n001: 11000\n*\n", "", 0},
  };
  TempDir dir;
  for (const Row& row : rows) {
    const std::string file = dir.write("program.txt", row.text);
    const ProcessResult run = runProcess({decmachBinary(), file});
    EXPECT_EQ(run.out, row.out) << row.what;
    EXPECT_EQ(run.status, row.status) << row.what;
  }
}

}  // namespace
}  // namespace decmach::testing
