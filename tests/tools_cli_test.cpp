// decmach-tools as a process: usage, help, asm and list.
#ifdef DECMACH_TOOLS_BINARY

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace decmach::testing {
namespace {

// Runs decmach-tools as a separate process and judges it by what a caller sees: exit status,
// standard output, standard error and the files left behind. The tests expect status 0 for
// success, 1 when a source, program or output file fails, and 2 for a wrong command line. Files
// live in a TempDir of the test's own, so a count of its entries reveals stray ones. Some results
// are passed on to another program: assembled text is run by decmach, and a listing is assembled
// again.
ProcessResult tools(std::vector<std::string> args, const ProcessOptions& options = {}) {
  args.insert(args.begin(), DECMACH_TOOLS_BINARY);
  return runProcess(args, options);
}

TEST(ToolsCli, UsageErrorsHelpAndVersion) {
  const struct {
    std::vector<std::string> args;
    int status;
    bool usageOnStderr;  // otherwise the text is on stdout and stderr is empty
  } cases[] = {
      {{}, 2, true},
      {{"frobnicate"}, 2, true},
      {{"asm"}, 2, true},
      {{"asm", "a.s", "b.s"}, 2, true},
      {{"asm", "a.s", "-o"}, 2, true},
      {{"asm", "--bogus", "a.s"}, 2, true},
      {{"list"}, 2, true},
      {{"--help"}, 0, false},
      {{"--version"}, 0, false},
      {{"asm", "--help"}, 0, false},
      {{"asm", "--version"}, 0, false},
      {{"list", "--help"}, 0, false},
      {{"list", "x.txt", "--version"}, 0, false},
  };
  for (const auto& c : cases) {
    // The arguments joined with blanks, to name the failing row; the row without arguments shows
    // as an empty string.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = tools(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.usageOnStderr) {
      EXPECT_EQ(r.out, "");
      // The line break before "usage:" demands that a message line comes first, not the usage
      // alone.
      EXPECT_NE(r.err.find("\nusage: decmach-tools "), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_FALSE(r.out.empty());
    }
  }
  // rfind with position 0 looks only at the start, so this tests for a prefix.
  EXPECT_EQ(tools({"--version"}).out.rfind("decmach-tools ", 0), 0u);
  EXPECT_NE(tools({"asm", "--help"}).out.find("usage: decmach-tools asm SOURCE [-o OUTPUT] [--listing FILE] [--fatal-warnings]\n"),
            std::string::npos);
  // A command without arguments has no blank after its name.
  EXPECT_EQ(tools({"lsp", "--help"}).out.rfind("usage: decmach-tools lsp\n\n", 0), 0u);
}

TEST(ToolsCli, AsmWritesStandardOutputOrTheOutputFile) {
  TempDir dir;
  const std::string source = dir.write("p.s", "start: Call ReadNumber\n Call PrintNumber\n Halt\n");
  const std::string expected = "000: 16950\n001: 16900\n*\nsymbols:\n000 start\nlines: " + source +
                               "\n000 1 code\n001 2 code\n002 3 code\n";
  ProcessResult r = tools({"asm", source});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");

  const std::string output = dir.path() + "/p.txt";
  r = tools({"asm", source, "-o", output});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(output), expected);
  // The program text runs under decmach.
  ProcessOptions input;
  input.input = "-42\n";
  r = runProcess({decmachBinary(), output}, input);
  EXPECT_EQ(r.out, "-42");
  // Reading -42 and printing it back shows that the symbol and line notes after "*" do not disturb
  // the loader.
  EXPECT_EQ(r.status, 0);
  // No temporary file is left beside the output.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(ToolsCli, AsmErrorsWriteNothing) {
  TempDir dir;
  const std::string source = dir.write("bad.s", "Lod 1\nJump nowhere\nNoOp\n");
  const std::string diagnostics = source + ":1:1: error: unknown mnemonic or directive 'Lod'; did you mean 'Load'?\n"
                                  "Lod 1\n"
                                  "^~~\n" +
                                  source + ":2:6: error: undefined label 'nowhere'\n"
                                  "Jump nowhere\n"
                                  "     ^~~~~~~\n";
  ProcessResult r = tools({"asm", source});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, diagnostics);

  // A new output file is not created, an old one is not changed.
  const std::string fresh = dir.path() + "/fresh.txt";
  r = tools({"asm", source, "-o", fresh});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, diagnostics);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  const std::string old = dir.write("old.txt", "000: 5\n*\n");
  // The option may also come before the source. The old file must keep its content, so the output
  // may not be opened for writing until the source has assembled.
  r = tools({"asm", "-o", old, source});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(old), "000: 5\n*\n");
  // Just bad.s and old.txt: neither the new output nor a temporary file was left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  r = tools({"asm", dir.path() + "/missing.s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos);
  // Here the source is valid and only the output's directory does not exist, so the failure comes
  // from writing.
  r = tools({"asm", dir.write("ok.s", "NoOp\n"), "-o", dir.path() + "/no/such/dir/out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos);
}

TEST(ToolsCli, ListLoadsAsDecmachDoes) {
  TempDir dir;
  // CR LF line ends and notes after the end line, as the loader reads them.
  const std::string program = dir.write("p.txt", "000: 16950\r\n001: 16900\r\n*\r\n002: 5\n");
  ProcessResult r = tools({"list", program});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The record for 002 stands after the end line and is not loaded, so 002 falls into the closing
  // range of zeros.
  EXPECT_EQ(r.out,
            "; listing of " + program + "\n"
            "        Call ReadNumber         ; 000: 16950\n"
            "        Call PrintNumber        ; 001: 16900\n"
            "        ; 002-899: 0\n");

  // The same messages as decmach, on standard error, and status 1.
  const std::string bad = dir.write("bad.txt", "000: 1\n950: 2\n");
  r = tools({"list", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // decmach prints these messages on standard output, list on standard error, hence the crossed
  // comparison. The literal text on the next line also catches a change made to both programs
  // alike.
  EXPECT_EQ(r.err, runProcess({decmachBinary(), bad}).out);
  EXPECT_EQ(r.err, "Bad address in file at line 2.\n");
  r = tools({"list", dir.write("badvalue.txt", "000: x\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Bad value in file at line 1.\n");
  r = tools({"list", dir.path() + "/missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Could not open file.\n");
  // An assembler source is assembled first, named .s or not; its warnings are shown.
  for (const char* name : {"p.s", "p"}) {
    const std::string source = dir.write(name, "start: Load 5\n");
    r = tools({"list", source});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, "; listing of " + source + "\nstart:  Load 5                  ; 000: 1005\n        ; 001-899: 0\n")
        << name;
    // Column 8 is the Load after "start: ", and the marks cover the statement without its label.
    EXPECT_EQ(r.err, source + ":1:8: warning: execution can run past this instruction into empty memory at 001\n"
                              "start: Load 5\n"
                              "       ^~~~~~\n");
  }
}

TEST(ToolsCli, AsmWarningsListingAndFatalWarnings) {
  TempDir dir;
  const std::string source = dir.write("w.s", "; runs on\n  Load x\nx: word 5\n");
  const std::string warning = source +
                              ":2:3: warning: execution can run past this instruction into data at 001 (line 3)\n"
                              "  Load x\n"
                              "  ^~~~~~\n";
  const std::string output = dir.path() + "/w.txt";
  const std::string listing = dir.path() + "/w.lst";
  ProcessResult r = tools({"asm", source, "-o", output, "--listing", listing});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning);
  // The three lines take 10 + 7 + 2 = 19 characters; the notes that follow contain the temporary
  // path and are left out.
  EXPECT_EQ(readFile(output).substr(0, 19), "000: 1001\n001: 5\n*\n");
  // Lines that place nothing, such as the comment, keep their number but have blank address and
  // word columns.
  EXPECT_EQ(readFile(listing),
            "  LINE  ADR         WORD  SOURCE\n"
            "     1                    ; runs on\n"
            "     2  000         1001    Load x\n"
            "     3  001            5  x: word 5\n");

  const std::string other = dir.path() + "/other.txt";
  r = tools({"asm", "--fatal-warnings", source, "-o", other, "--listing", dir.path() + "/other.lst"});
  EXPECT_EQ(r.status, 1);
  // The warning is still shown in full before the refusal, and neither the program text nor the
  // listing may appear on disk.
  EXPECT_EQ(r.err, warning + "decmach-tools asm: warnings are errors with --fatal-warnings: nothing written\n");
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/other.lst"));
  // After "--" it is a file name.
  r = tools({"asm", "--", "--fatal-warnings"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "decmach-tools asm: cannot read --fatal-warnings: No such file or directory\n");

  // An option given twice and an option with an empty value are usage errors: status 2, not the 1
  // of a file that cannot be written.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"asm", source, "-o", output, "-o", other},
        {"asm", source, "--listing", "a", "--listing", "b"},
        {"asm", source, "--listing="},
        {"asm", source, "-o", ""}}) {
    r = tools(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("usage: decmach-tools asm"), std::string::npos);
  }
}

TEST(ToolsCli, ListingAssemblesToTheSameProgramText) {
  TempDir dir;
  // Mixes two instruction words with a negative number, the largest word, unused stretches and the
  // last address 899, so the listing has to carry both plain data and addresses through the
  // assembler.
  const std::string program = dir.write("p.txt", "000: 3072\n001: 11000\n005: -5\n899: 2147483647\n*\n");
  const ProcessResult listed = tools({"list", program});
  ASSERT_EQ(listed.status, 0);
  const ProcessResult again = tools({"asm", dir.write("listing.s", listed.out)});
  EXPECT_EQ(again.status, 0) << again.err;
  // The same records; the notes name the listing's lines.
  EXPECT_EQ(again.out.substr(0, again.out.find("*\n") + 2), readFile(program));
}

}  // namespace
}  // namespace decmach::testing

#endif  // DECMACH_TOOLS_BINARY
