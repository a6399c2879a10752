// The notes after the end line: written by the assembler, read back by every
// tool, and the names they give to addresses and locations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "assembler/assembler.h"
#include "assembler/location.h"
#include "assembler/notes.h"
#include "tests/support/process.h"

namespace decmach::tools {
namespace {

const char* const kSum =
    "; adds numbers until 0\n"       // 1
    "loop:   Call ReadNumber\n"      // 2  000
    "        JumpIfZero done\n"      // 3  001
    "        Add total\n"            // 4  002
    "        Store total\n"          // 5  003
    "        Jump loop\n"            // 6  004
    "\n"                             // 7
    "done:   Load total\n"           // 8  005
    "        Call PrintNumber\n"     // 9  006
    "        Halt\n"                 // 10 007
    "total:  word 0\n"               // 11 008
    "msg:    string \"ok\"\n";       // 12 009-011

// Goes through the written text instead of using the assembler's result directly, so each caller
// also tests formatting and reading. The check is an EXPECT because gtest's ASSERT macros need a
// function that returns void.
DebugInfo sumNotes() {
  const Assembly a = assemble(kSum);
  EXPECT_TRUE(a.ok()) << formatDiagnostics(a.errors, "sum.s");
  return readNotes(formatProgramText(a.memory, debugInfoOf(a, "examples/sum.s")));
}

TEST(AssemblerNotes, WrittenNotesReadBack) {
  const DebugInfo info = sumNotes();
  // The labels are loop at 0, done at 5, total at 8 and msg at 9. The count has to be fatal
  // because the next lines index into the symbols.
  ASSERT_EQ(info.symbols.size(), 4u);
  EXPECT_EQ(info.symbols[1].name, "done");
  EXPECT_EQ(info.symbols[1].address, 5);
  ASSERT_EQ(info.files, std::vector<std::string>{"examples/sum.s"});
  const struct {
    Word address;
    std::size_t line;
    Placement kind;
  } places[] = {{0, 2, Placement::Code},   {4, 6, Placement::Code},    {7, 10, Placement::Code},
                {8, 11, Placement::Data},  {9, 12, Placement::String}, {11, 12, Placement::String},
                {12, 0, Placement::Nothing}, {899, 0, Placement::Nothing}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.address);
    EXPECT_EQ(info.placeOf(p.address).line, p.line);
    EXPECT_EQ(info.placeOf(p.address).kind, p.kind);
  }
  // Addresses just outside 0..899 are valid questions and get Nothing as their answer.
  EXPECT_EQ(info.placeOf(-1).kind, Placement::Nothing);
  EXPECT_EQ(info.placeOf(900).kind, Placement::Nothing);
}

TEST(AssemblerNotes, ReaderTakesAnyTextAndSkipsWhatItDoesNotKnow) {
  // An entry that does not parse is dropped without ending its section: of the seven lines from
  // "12 short" to "007 ok" only the last gives a symbol. An unknown heading such as "future:"
  // hides the entries below it until a known heading follows.
  const struct {
    const char* text;
    std::string symbols;  // "address name;" for each symbol read
    std::size_t files;
  } cases[] = {
      {"", "", 0},
      {"000: 5\n", "", 0},                                       // no end line
      {"000: 5\n*\n", "", 0},                                    // no notes
      {"000: 5\n*\nsymbols:\n003 b\n001 a\n", "1 a;3 b;", 0},    // older notes, sorted on reading
      {"*\nsymbols:\n001 a\n", "", 0},                           // a first "*" is an address, not the end
      {"000: 5\n*junk after the star\r\nsymbols:\r\n002 x\r\n", "2 x;", 0},
      {"000: 5\n*\nsymbols:\n12 short\n0012 long\n01x bad\n004 9bad\n005 two words\n006\n007 ok\n",
       "7 ok;", 0},
      {"000: 5\n*\nfuture: 1\n001 hidden\nsymbols:\n901 end\n", "901 end;", 0},  // after the last word
      {"000: 5\n*\nlines: a.s\n000 0 code\n000 1 nothing\n900 1 code\n001 x code\n000 2 code\n", "", 1},
      {"000: 5\n*\nlines:\n000 1 code\nlines: \n000 1 code\n", "", 0},  // no file name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DebugInfo info = readNotes(c.text);
    std::string symbols;
    // Joined in the order the reader returns them, so the comparison checks sorting too: 003 b
    // before 001 a in the text must come out as "1 a;3 b;".
    for (const Symbol& s : info.symbols) symbols += std::to_string(s.address) + " " + s.name + ";";
    EXPECT_EQ(symbols, c.symbols);
    EXPECT_EQ(info.files.size(), c.files);
  }
  const DebugInfo lines = readNotes(cases[8].text);
  EXPECT_EQ(sourcePositionOf(lines, 0), "a.s:2");  // only the well-formed entry
  EXPECT_EQ(sourcePositionOf(lines, 1), "");
}

TEST(AssemblerNotes, ReadFromRegularFilesOnly) {
  const decmach::testing::TempDir dir;
  const Assembly a = assemble(kSum);
  const std::string text = formatProgramText(a.memory, debugInfoOf(a, "sum.s"));
  const DebugInfo info = readNotesOfFile(dir.write("p.txt", text));
  EXPECT_EQ(sourcePositionOf(info, 5), "sum.s:8");
  ASSERT_EQ(info.symbols.size(), 4u);
  // Only the first bytes of the notes are read when told so, and only whole
  // lines of them: 23 bytes end within "005 done".
  const DebugInfo cut = readNotesOfFile(dir.path() + "/p.txt", 23);
  // The heading "symbols:" and the entry "000 loop" take 9 bytes each with their line feeds, which
  // leaves 5 of the 23 for "005 d". Taking that partial line would add a symbol named "d".
  ASSERT_EQ(cut.symbols.size(), 1u);
  EXPECT_EQ(cut.symbols[0].name, "loop");
  EXPECT_FALSE(readNotesOfFile(dir.write("bare.txt", "000: 1\n")).hasSymbols());
  EXPECT_FALSE(readNotesOfFile(dir.path() + "/missing.txt").hasSymbols());
  EXPECT_FALSE(readNotesOfFile(dir.path()).hasSymbols());
  const std::string fifo = dir.path() + "/fifo";
  // Fatal, because without the fifo the next check would pass merely as another missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readNotesOfFile(fifo).hasSymbols());  // returns at once: nobody writes to it
}

TEST(AssemblerNotes, TwoFilesAndFileNamesOnOneLine) {
  DebugInfo info;
  // The notes are read line by line, so a line feed inside a file name would split its heading; it
  // is written as a question mark.
  info.files = {"a.s", "odd\nname.s"};
  // The second value is an index into files: 0 is a.s, and the 1 in the next entry is the odd
  // name.
  info.places[0] = {3, 0, Placement::Code};
  info.places[1] = {4, 1, Placement::Data};
  const std::string notes = formatNotes(info);
  // A new heading starts where the file changes, and Placement::Data is spelled "word" in the
  // text.
  EXPECT_EQ(notes, "lines: a.s\n000 3 code\nlines: odd?name.s\n001 4 word\n");
  // The reader looks for notes only after an end line that follows at least one word, hence the
  // small program in front.
  const DebugInfo back = readNotes("000: 1\n*\n" + notes);
  EXPECT_EQ(sourcePositionOf(back, 0), "a.s:3");
  EXPECT_EQ(sourcePositionOf(back, 1), "odd?name.s:4");
  EXPECT_EQ(formatNotes(DebugInfo{}), "");
}

TEST(AssemblerNotes, ResolvesLocations) {
  const DebugInfo info = sumNotes();
  const struct {
    const char* text;
    Word address;
    std::size_t line;
  } cases[] = {
      {"0", 0, 0},          {"007", 7, 0},       {"899", 899, 0},        {"done", 5, 0},
      {"done+2", 7, 0},     {"done-1", 4, 0},    {"loop+0", 0, 0},       {"sum.s:6", 4, 6},
      {"examples/sum.s:6", 4, 6}, {"sum.s:1", 0, 2}, {"sum.s:7", 5, 8}, {"sum.s:12", 9, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Location l = resolveLocation(c.text, info);
    EXPECT_EQ(l.error, "");
    // Fatal, since the address is dereferenced next.
    ASSERT_TRUE(l.address);
    EXPECT_EQ(*l.address, c.address);
    EXPECT_EQ(l.line, c.line);
  }
}

TEST(AssemblerNotes, LocationErrorsSayWhatIsWrong) {
  const DebugInfo info = sumNotes();
  const DebugInfo none;
  // Each case picks its notes by pointer, since the same text fails differently without any:
  // "done" resolves with info, but with none the message advises assembling again. The name "um.s"
  // must fail although examples/sum.s ends in it, because only whole path parts match.
  const struct {
    const char* text;
    const DebugInfo* info;
    const char* error;
  } cases[] = {
      {"", &info, "empty location: give an address, a label, label+N or FILE:LINE"},
      {"900", &info, "address '900' is outside 0..899"},
      {"99999999999999", &info, "address '99999999999999' is outside 0..899"},
      {"loop-1", &info, "'loop-1' is address -1, outside 0..899"},
      {"msg+900", &info, "'msg+900' is address 909, outside 0..899"},
      {"nowhere", &info, "unknown label 'nowhere'"},
      {"Done", &info, "unknown label 'Done'"},
      {"done", &none,
       "unknown label 'done': the program text has no symbol notes (assemble it again with decmach-tools asm)"},
      {"done+x", &info, "bad location 'done+x': after a label only +N or -N may follow"},
      {"done+", &info, "bad location 'done+': after a label only +N or -N may follow"},
      {"-5", &info, "bad location '-5': give an address, a label, label+N or FILE:LINE"},
      {"12ab", &info, "bad location '12ab': give an address, a label, label+N or FILE:LINE"},
      {"sum.s:13", &info, "no statement at or after line 13 of sum.s"},
      {"sum.s:0", &info, "bad location 'sum.s:0': FILE:LINE needs a file name and a line from 1 up"},
      {":4", &info, "bad location ':4': FILE:LINE needs a file name and a line from 1 up"},
      {"sum.s:", &info, "bad location 'sum.s:': FILE:LINE needs a file name and a line from 1 up"},
      {"um.s:4", &info, "no source file 'um.s' in the notes (they name examples/sum.s)"},
      {"sum.s:4", &none,
       "no source lines for 'sum.s:4': the program text has no line notes (assemble it again with "
       "decmach-tools asm)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Location l = resolveLocation(c.text, *c.info);
    // A failed lookup gives a message and no address, the reverse of the successful ones above.
    EXPECT_FALSE(l.address);
    EXPECT_EQ(l.error, c.error);
  }
}

}  // namespace
}  // namespace decmach::tools
