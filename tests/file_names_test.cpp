// File names as the user typed them: UTF-8 names on the command line, at
// the prompt and for asm's output reach the file they name, byte for byte.
// (Under Wine, CI runs this through decmach.exe and decmach-tools.exe, where
// the names cross the system's UTF-16 interface.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace decmach::testing {
namespace {

const char* const kHi = "000: 3072\n001: 11000\n002: 3105\n003: 11000\n004: 0\n*\n";

TEST(FileNames, Utf8NamesOnTheCommandLineAtThePromptAndForAsmOutput) {
  TempDir dir;
  for (const std::string name : {"prüfung.txt", "задача 1.txt", "試験.txt", "ok-😀.txt"}) {
    SCOPED_TRACE(name);
    const std::string program = dir.write(name, kHi);
    const ProcessResult byArgument = runProcess({decmachBinary(), program});
    EXPECT_EQ(byArgument.out, "Hi");
    EXPECT_EQ(byArgument.status, 0);
    if (name.find(' ') == std::string::npos) {
      ProcessOptions typed = withInput(name + "\n");
      typed.workingDirectory = dir.path();
      const ProcessResult byPrompt = runProcess({decmachBinary()}, typed);
      EXPECT_EQ(byPrompt.out, "File to read from:  Hi");
      EXPECT_EQ(byPrompt.status, 0);
    }
  }
#ifdef DECMACH_TOOLS_BINARY
  const std::string source = dir.write("quelle-ä.s", "LoadImmediate 'A'\nWriteChar\nHalt\n");
  const std::string output = dir.path() + "/ausgabe-ö.txt";
  const ProcessResult assembled = runProcess({DECMACH_TOOLS_BINARY, "asm", source, "-o", output});
  EXPECT_EQ(assembled.status, 0) << assembled.err;
  EXPECT_EQ(runProcess({decmachBinary(), output}).out, "A");
  // Nothing but the source and the output is left in the folder.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().extension() == ".s" || entry.path().filename().string().starts_with(".decmach")) ++entries;
  EXPECT_EQ(entries, 1u);
#endif
}

}  // namespace
}  // namespace decmach::testing
