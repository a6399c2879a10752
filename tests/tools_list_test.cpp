// The lister: its lines, and the round trip through the assembler and the loader.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "assembler/assembler.h"
#include "assembler/lister.h"
#include "session/session.h"

namespace decmach::tools {
namespace {

// Addresses that are not listed stay 0, and for an address listed twice the later word wins.
// Addresses must lie within the memory, 0 to 899.
MemoryImage imageOf(std::initializer_list<std::pair<Word, Word>> words) {
  MemoryImage m{};
  for (const auto& [a, w] : words) m[static_cast<std::size_t>(a)] = w;
  return m;
}

// The image that the loader makes of a program text.
MemoryImage loaded(const std::string& text) {
  // The session gets no input and keeps its output in memory. flush comes before the output is
  // read, so text still in a buffer is not missed. An empty output shows that the loader had
  // nothing to report.
  Session session(SessionInput::bytes(""), SessionOutput::memory());
  EXPECT_EQ(session.loadText(text), LoadResult::Loaded);
  session.flush();
  EXPECT_EQ(session.memoryOutput().text(), "");
  return session.machine().memory;
}

// listing -> asm -> program text -> loader gives the image back.
void expectRoundTrip(const MemoryImage& image) {
  // The listing's comments do not reach the assembler's result, so the code alone must rebuild
  // each word. ASSERT leaves just this helper when the listing does not assemble. The caller goes
  // on with its next image.
  const std::string listing = listProgram(image, "test");
  const Assembly again = assemble(listing);
  ASSERT_TRUE(again.ok()) << formatDiagnostics(again.errors, "listing") << listing;
  EXPECT_EQ(again.memory, image) << listing;
  EXPECT_EQ(loaded(formatProgramText(again.memory, again.symbols)), image);
}

TEST(ToolsList, ListsWordsInstructionsAndZeroRuns) {
  // A word splits into thousands and rest: 4100 is instruction 4 with operand 100, shown as Store
  // 100. 16950 is a Call to a known routine and gets its name, while 16901 keeps its number. From
  // 21000 up and from -1000 down there is no instruction, so the listing uses word. Zeros at
  // 000-001, 007 and 013-898 become an org to the next address in use.
  const MemoryImage image = imageOf({{2, 16950},
                                     {3, 4100},
                                     {4, 10000},
                                     {5, 10007},
                                     {6, 16901},
                                     {8, 72},
                                     {9, -5},
                                     {10, 21000},
                                     {11, -1000},
                                     {12, INT32_MIN},
                                     {899, 1}});
  EXPECT_EQ(listProgram(image, "dir/prog.txt"),
            "; listing of dir/prog.txt\n"
            "        org 2                   ; 000-001: 0\n"
            "        Call ReadNumber         ; 002: 16950\n"
            "        Store 100               ; 003: 4100\n"
            "        ReadChar                ; 004: 10000\n"
            "        ReadChar 7              ; 005: 10007\n"
            "        Call 901                ; 006: 16901\n"
            "        org 8                   ; 007: 0\n"
            "        Halt 72                 ; 008: 72  'H'\n"
            "        word -5                 ; 009: -5  Halt -5\n"
            "        word 21000              ; 010: 21000  invalid\n"
            "        word -1000              ; 011: -1000  invalid\n"
            "        word -2147483648        ; 012: -2147483648  invalid\n"
            "        org 899                 ; 013-898: 0\n"
            "        Halt 1                  ; 899: 1\n");
  // Zeros up to the end of memory need no org, since the assembler leaves unwritten words at 0. A
  // comment is enough.
  EXPECT_EQ(listProgram(MemoryImage{}, "empty"), "; listing of empty\n        ; 000-899: 0\n");
  // A title cannot break out of its comment line.
  EXPECT_EQ(listProgram(MemoryImage{}, "a\nb").substr(0, 18), "; listing of a?b\n ");
}

TEST(ToolsList, RoundTripsFixtures) {
  expectRoundTrip(MemoryImage{});
  expectRoundTrip(imageOf({{0, 1}}));
  expectRoundTrip(imageOf({{899, -1}}));
  // Calls around the named routines, and 20999, the last value below the 21000 that is listed as
  // invalid.
  expectRoundTrip(imageOf({{0, 16900}, {1, 16925}, {2, 16950}, {3, 16975}, {4, 16999}, {5, 20999}}));
  // The extremes of the word type and the edges of the instruction range: 999 is still a Halt with
  // an operand, and 1000 is the next instruction with operand 0.
  expectRoundTrip(imageOf({{7, INT32_MAX}, {8, INT32_MIN}, {9, -999}, {10, 999}, {11, 1000}}));
  MemoryImage full{};
  // Runs from 1 to 899 * 23 + 1 = 20678, so no word is 0 and each one is a valid instruction. This
  // lists the full memory without a single org.
  for (std::size_t a = 0; a < full.size(); ++a) full[a] = static_cast<Word>(a * 23 + 1);
  expectRoundTrip(full);
}

TEST(ToolsList, RoundTripsRandomImages) {
  // The seed is fixed and the standard defines the generator's sequence, so a failing round can be
  // repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    MemoryImage image{};
    // A word is filled when random() % 6 is below density, so the share of filled words goes from
    // 1/6 to 5/6 over five rounds. The rest stay 0 and form runs of varying length.
    const int density = 1 + round % 5;
    for (Word& w : image) {
      if (static_cast<int>(random() % 6) >= density) continue;
      switch (random() % 4) {
        case 0: w = static_cast<Word>(random() % 21000); break;       // instructions
        case 1: w = static_cast<Word>(random());                       // any word
          break;
        case 2: w = -static_cast<Word>(random() % 2000); break;       // small negatives
        default: w = static_cast<Word>(random() % 128); break;        // characters
      }
    }
    SCOPED_TRACE(round);
    expectRoundTrip(image);
  }
}

}  // namespace
}  // namespace decmach::tools

namespace decmach::tools {
namespace {

TEST(ToolsList, WithNotesReadsAsTheSource) {
  // The string at 009 has six characters and a closing 0, so it fills 009 to 015 and e starts at
  // 016. Load text+2 becomes 1000 + 9 + 2 = 1011.
  const char* source =
      "start:  LoadImmediate text\n"
      "        Call PrintString\n"
      "        LoadIndirect ptr\n"
      "        Load text+2\n"
      "        JumpIfZero done\n"
      "        Halt\n"
      "done:   Halt\n"
      "ptr:    word text\n"
      "zero:   word 0\n"
      "text:   string \"a\\\"\\n\\\\\\0\\xff\"\n"
      "e:      string \"\"\n"
      "averyverylongname: org 20\n"
      "        NoOp\n"
      "buffer:\n";
  const Assembly a = assemble(source);
  ASSERT_TRUE(a.ok()) << formatDiagnostics(a.errors, "p.s");
  // The notes go out as program text and are read back, so this also checks that labels, offsets
  // and strings survive the file format.
  const DebugInfo notes = readNotes(formatProgramText(a.memory, debugInfoOf(a, "p.s")));
  const std::string listing = listProgram(a.memory, "p.txt", notes);
  // Notes keep the zeros at 005, 006 and 008 as Halt and word lines instead of folding them into
  // an org. The pointer comes back as the number 9, not as a label. A label too long for its
  // column gets a line to itself, after the org that sets its address.
  EXPECT_EQ(listing,
            "; listing of p.txt\n"
            "start:  LoadImmediate text      ; 000: 3009\n"
            "        Call PrintString        ; 001: 16925\n"
            "        LoadIndirect ptr        ; 002: 2007\n"
            "        Load text+2             ; 003: 1011\n"
            "        JumpIfZero done         ; 004: 15006\n"
            "        Halt                    ; 005: 0\n"
            "done:   Halt                    ; 006: 0\n"
            "ptr:    word 9                  ; 007: 9\n"
            "zero:   word 0                  ; 008: 0\n"
            "text:   string \"a\\\"\\n\\\\\\0\\xff\"  ; 009-015: string\n"
            "e:      string \"\"               ; 016: string\n"
            "        org 20                  ; 017-019: 0\n"
            "averyverylongname:\n"
            "        NoOp                    ; 020: 20000\n"
            "buffer:\n"
            "        ; 021-899: 0\n");
  const Assembly again = assemble(listing);
  ASSERT_TRUE(again.ok()) << formatDiagnostics(again.errors, "listing");
  EXPECT_EQ(again.memory, a.memory);
  // Compares the number of labels, so buffer must survive too, although nothing is placed at its
  // address 021.
  EXPECT_EQ(debugInfoOf(again, "x").symbols.size(), a.symbols.size());
}

TEST(ToolsList, NotesThatDoNotFitTheMemoryAreLeftOut) {
  // Notes edited by hand, or a program text edited after asm wrote it.
  MemoryImage image{};
  image[0] = 21000;  // noted as code, but no instruction
  image[1] = 'x';    // noted as a string, but no 0 word follows on its line
  image[2] = 500;    // a string word out of byte range
  image[3] = 0;
  image[4] = 7;
  const std::string text = formatProgramText(image) +
                           "symbols:\n000 a\n001 a\n002 PrintNumber\n003 mid\n900 end\n005 Load\n"
                           "lines: p.s\n000 1 code\n001 2 string\n002 3 string\n003 3 string\n004 4 code\n";
  const DebugInfo notes = readNotes(text);
  const std::string listing = listProgram(image, "edited", notes);
  const Assembly again = assemble(listing);
  ASSERT_TRUE(again.ok()) << formatDiagnostics(again.errors, "listing") << listing;
  EXPECT_EQ(again.memory, image) << listing;
  // 21000 is listed as a word despite its code note, and its label is kept. Load is also accepted
  // as a label, although it names an instruction.
  EXPECT_NE(listing.find("a:      word 21000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Load:"), std::string::npos) << listing;
}

TEST(ToolsList, RoundTripsRandomImagesWithRandomNotes) {
  std::mt19937 random(777);
  for (int round = 0; round < 60; ++round) {
    MemoryImage image{};
    DebugInfo notes;
    notes.files = {"r.s"};
    for (Word a = 0; a < kMemorySize; ++a) {
      // Of 16 values, 0 to 5 leave a zero without a note, 6 to 8 give an instruction, 9 to 11 a
      // word from -128 to 127, 12 and 13 a zero that does have a note, and 14 and 15 any word. The
      // cast comes before the subtraction of 128, which would wrap in unsigned arithmetic.
      const unsigned r = random() % 16;
      if (r < 6) continue;
      image[static_cast<std::size_t>(a)] = r < 9 ? static_cast<Word>(random() % 21000)
                                         : r < 12 ? static_cast<Word>(random() % 256) - 128
                                                  : (r < 14 ? 0 : static_cast<Word>(random()));
      // The source line and the kind of placement are drawn without regard to the word, so most
      // notes contradict the memory.
      notes.places[static_cast<std::size_t>(a)] = {1 + random() % 3, 0, static_cast<Placement>(random() % 4)};
      // About 112 labels in a round share 50 names, so the same name turns up at several
      // addresses.
      if (random() % 5 == 0) notes.symbols.push_back({"l" + std::to_string(random() % 50), a});
    }
    SCOPED_TRACE(round);
    const std::string listing = listProgram(image, "random", notes);
    const Assembly again = assemble(listing);
    ASSERT_TRUE(again.ok()) << formatDiagnostics(again.errors, "listing") << listing;
    // Whatever the notes claim, the listing must assemble to the same memory. Notes may change how
    // a word is written, not its value.
    EXPECT_EQ(again.memory, image) << listing;
  }
}

}  // namespace
}  // namespace decmach::tools
