// The one view of the student's program below the front ends: how an address
// is named, what kind of word it holds, where a run ended and how a program
// is opened.
#include <gtest/gtest.h>

#include <string>

#include "assembler/assembler.h"
#include "program/address_names.h"
#include "program/console_hints.h"
#include "program/open_program.h"
#include "program/run_ending.h"
#include "program/word_kinds.h"
#include "session/session.h"
#include "tests/support/process.h"

namespace decmach::program {
namespace {

const char* const kProgram =
    "start:  LoadImmediate msg\n"  // 1  000
    "        Call PrintString\n"   // 2  001
    "        Load count\n"         // 3  002
    "        Halt\n"               // 4  003
    "count:  word 4\n"             // 5  004
    "        word 1034\n"          // 6  005
    "msg:    string \"i\\n\"\n"    // 7  006-008
    "        org 20\n"             // 8
    "        word -5\n";           // 9  020

tools::DebugInfo notes() {
  const tools::Assembly a = tools::assemble(kProgram);
  EXPECT_TRUE(a.ok()) << tools::formatDiagnostics(a.errors, "p.s");
  return tools::readNotes(tools::formatProgramText(a.memory, tools::debugInfoOf(a, "p.s")));
}

TEST(ProgramView, NamesAnAddressByTheLabelWhoseStatementsPlacedIt) {
  const tools::DebugInfo n = notes();
  const tools::DebugInfo symbolsOnly = tools::readNotes("000: 1\n*\nsymbols:\n005 five\n");
  const struct {
    const tools::DebugInfo* notes;
    Word address;
    const char* described;
  } cases[] = {
      {&n, 0, "000 start (p.s:1)"},
      {&n, 3, "003 start+3 (p.s:4)"},
      {&n, 5, "005 count+1 (p.s:6)"},  // a word without a label of its own
      {&n, 8, "008 msg+2 (p.s:7)"},    // the string's 0 word
      {&n, 9, "009"},                  // the first gap after the string
      {&n, 20, "020 (p.s:9)"},         // placed after a gap: no label reaches it
      {&n, 600, "600"},                // far past the last label
      {&n, 899, "899"},                // the stack
      {&n, 900, "900"},                // outside memory
      {&n, -1, "-1"},
      {&symbolsOnly, 5, "005 five"},   // without a line table: the label's own address only
      {&symbolsOnly, 6, "006"},
      {&symbolsOnly, 4, "004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(describeAddress(*c.notes, c.address), c.described);
  }
  // Labels without a line table: the words that are not 0 stand for what was placed.
  tools::MemoryImage memory{};
  memory[5] = memory[6] = 1;
  EXPECT_EQ(labelOf(symbolsOnly, 6, &memory), "five+1");
  EXPECT_EQ(labelOf(symbolsOnly, 7, &memory), "");
  EXPECT_EQ(labelOf(n, 7), "msg+1");
  EXPECT_EQ(labelOf(n, 600), "");
  EXPECT_EQ(sourceLineOf(n, 7), 7u);
  EXPECT_EQ(sourceLineOf(n, 9), std::nullopt);
}

TEST(ProgramView, AWordShowsAsTheKindOfStatementThatPlacedIt) {
  const tools::DebugInfo n = notes();
  const tools::DebugInfo none;
  const struct {
    const tools::DebugInfo* notes;
    Word address, value;
    WordKind kind;
    const char* text;
    const char* beside;  // beside a column that shows the value
  } cases[] = {
      {&n, 2, 1004, WordKind::Instruction, "Load 4", "Load 4"},
      {&n, 3, 0, WordKind::Halt, "Halt", "Halt"},
      {&n, 3, 7, WordKind::Halt, "Halt", "Halt"},  // a Halt whose operand a run wrote
      {&n, 4, 4, WordKind::Number, "4", ""},
      {&n, 5, 1034, WordKind::Number, "1034", ""},
      {&n, 6, 'i', WordKind::Character, "'i' 105", "'i'"},
      {&n, 7, '\n', WordKind::Character, "'\\n' 10", "'\\n'"},
      {&n, 8, 0, WordKind::Character, "'\\0' 0", "'\\0'"},
      {&n, 6, -61, WordKind::Character, "'\\xc3' -61", "'\\xc3'"},  // a byte from 128 up, as strings store it
      {&n, 6, 300, WordKind::Character, "300", ""},  // written at run time: no byte, still not an instruction
      {&n, 4, 105, WordKind::Number, "105", ""},     // written at run time: still a number
      {&n, 2, 50000, WordKind::Instruction, "invalid", "invalid"},
      // No statement placed it, or no notes: as the machine reads it.
      {&n, 600, 4, WordKind::Unknown, "Halt 4", "Halt 4"},
      {&none, 6, 105, WordKind::Unknown, "Halt 105  'i'", "Halt 105  'i'"},
      {&none, 2, 1004, WordKind::Unknown, "Load 4", "Load 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.address) + " " + std::to_string(c.value));
    const WordView view = viewOf(*c.notes, c.address, c.value);
    EXPECT_EQ(view.kind, c.kind);
    EXPECT_EQ(view.text, c.text);
    EXPECT_EQ(besideValue(*c.notes, c.address, c.value), c.beside);
  }
}

TEST(ProgramView, ARunEndsAtTheWordThatHaltedOrFaultedNotTheOneAfter) {
  const struct {
    const char* source;
    bool faulted;
    Word at;
    const char* text;
  } cases[] = {
      {"NoOp\nloop: Pop\nHalt\n", true, 1, "001 loop (p.s:2): Stack Underflow"},
      {"LoadImmediate 1\nDivide zero\nHalt\nzero: word 0\n", true, 1, "001 (p.s:2): Divide By Zero"},
      {"NoOp\ndone: Halt\nnext: word 3\n", false, 1, "001 done (p.s:2): Halt"},
      {"Jump 899\norg 899\nend: NoOp\n", true, 900, "900: Bad Address"},  // the fetch outside memory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const tools::Assembly a = tools::assemble(c.source);
    const tools::DebugInfo notes = tools::debugInfoOf(a, "p.s");
    Session session(SessionInput::bytes(""), SessionOutput::memory());
    ASSERT_EQ(session.loadText(tools::formatProgramText(a.memory, notes)), LoadResult::Loaded);
    EXPECT_FALSE(endingOf(session));
    session.run();
    const std::optional<RunEnding> ending = endingOf(session);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->faulted, c.faulted);
    EXPECT_EQ(ending->at, c.at);
    EXPECT_EQ(session.machine().pc, c.at + 1) << "pc stays as the machine leaves it";
    EXPECT_EQ(endingText(notes, *ending), c.text);
  }
}

TEST(ProgramView, ReadStringIsAboutToThrowAwayTheRestOfALine) {
  MachineState m;
  m.memory[0] = 16975;  // Call ReadString
  m.memory[1] = 16950;  // Call ReadNumber
  const struct {
    Word pc;
    const char* unread;
    std::optional<std::string> discarded;
  } cases[] = {
      {0, "hello\nworld\n", "hello"},
      {0, "hello\r\nworld\n", "hello"},
      {0, "\nworld\n", std::nullopt},  // the rest of a line already read: nothing lost
      {0, "\r\nworld\n", std::nullopt},
      {0, "hel", std::nullopt},          // no line end yet: nothing decided
      {0, "", std::nullopt},
      {1, "hello\nworld\n", std::nullopt},  // not a ReadString
      {900, "hello\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unread);
    m.pc = c.pc;
    EXPECT_EQ(readStringDiscards(m, c.unread), c.discarded);
  }
  EXPECT_NE(readStringDiscardedNote("hello").find("ReadString discarded 'hello'"), std::string::npos);
  EXPECT_NE(readStringDiscardedNote("a\x1b" + std::string(100, 'b')).find("'a?" + std::string(58, 'b') + "...'"),
            std::string::npos);
}

TEST(ProgramView, AnInstructionNamesTheWordItAddressesOrJumpsTo) {
  const tools::DebugInfo n = notes();
  const struct {
    Word word;
    const char* text;
  } cases[] = {
      {1004, "Load 4 (count)"},   {1005, "Load 5 (count+1)"},       {12000, "Jump 0 (start)"},
      {1009, "Load 9"},           // a gap: no label reaches it
      {3006, "LoadImmediate 6"},  // a constant, though a label sits there
      {16925, "Call PrintString"}, {0, "Halt"}, {99000, "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(instructionText(n, c.word), c.text) << c.word;
  EXPECT_EQ(instructionText({}, 1004), "Load 4");
}

TEST(ProgramView, OpensATextOrASourceByOneRule) {
  const decmach::testing::TempDir dir;
  // A valid program text whose first address characters are a letter and
  // bytes from 128 up (they spell address 072) reads like source, yet loads.
  const std::string odd = "A\x9c\x9c: 5\n";
  const struct {
    const char* name;
    std::string bytes;
    ProgramForm form;
    bool ok;
    const char* loadMessage;
  } cases[] = {
      {"p.s", "start: Halt\n", ProgramForm::Source, true, ""},
      {"p.txt", "000: 0\n*\nsymbols:\n000 start\n", ProgramForm::Text, true, ""},
      {"odd.txt", odd, ProgramForm::Text, true, ""},
      {"p.txt", "start: Halt\n", ProgramForm::Source, true, ""},  // fails to load, reads like source
      {"p.s", "000: 0\n", ProgramForm::Source, false, ""},         // named a source: assembled
      {"p.txt", "000: 0\n\n001: 1\n", ProgramForm::Text, false, "Bad address in file at line 2.\n"},
      {"bad.txt", "Lod 1\nHalt\n", ProgramForm::Source, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.bytes);
    const OpenedProgram p = openProgram(dir.write(c.name, c.bytes));
    EXPECT_EQ(p.form, c.form);
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(p.loadMessage, c.loadMessage);
  }
  EXPECT_EQ(openProgram(dir.write("odd.txt", odd)).memory[72], 5);

  // A form given by the caller holds whatever the name and bytes say.
  OpenOptions asText, asSource;
  asText.form = ProgramForm::Text;
  asSource.form = ProgramForm::Source;
  const OpenedProgram forcedText = openProgramBytes("p.s", "start: Halt\n", asText);
  EXPECT_EQ(forcedText.form, ProgramForm::Text);
  EXPECT_FALSE(forcedText.ok);
  EXPECT_EQ(forcedText.loadMessage, "Bad address in file at line 1.\n");
  EXPECT_EQ(forcedText.text, "start: Halt\n");
  const OpenedProgram forcedSource = openProgramBytes("p.txt", "000: 0\n", asSource);
  EXPECT_EQ(forcedSource.form, ProgramForm::Source);
  EXPECT_FALSE(forcedSource.ok);  // not assembler source, though it loads

  const OpenedProgram source = openProgram(dir.write("sum.s", "start: Load x\nHalt\nx: word 7\n"));
  EXPECT_EQ(source.notes.files, std::vector<std::string>{"sum.s"});  // named as a text beside it would
  EXPECT_EQ(source.memory[0], 1002);
  EXPECT_EQ(openProgram(dir.path() + "/sum.s", {"/abs/sum.s"}).notes.files, std::vector<std::string>{"/abs/sum.s"});
  const OpenedProgram text = openProgramBytes("sum.txt", source.text);
  EXPECT_EQ(text.form, ProgramForm::Text);
  EXPECT_EQ(describeAddress(text.notes, 2), "002 x (sum.s:3)");

  const OpenedProgram broken = openProgram(dir.write("b.s", "Lod 1\n"));
  ASSERT_EQ(broken.diagnostics.size(), 1u);
  EXPECT_EQ(broken.diagnosticsText, dir.path() + "/b.s:1:1: error: unknown mnemonic or directive 'Lod'; did you mean "
                                    "'Load'?\nLod 1\n^~~\n");
  const OpenedProgram warned = openProgram(dir.write("w.s", "Load 5\n"));
  EXPECT_TRUE(warned.ok);
  ASSERT_EQ(warned.diagnostics.size(), 1u);
  EXPECT_EQ(warned.diagnostics[0].severity, tools::Severity::Warning);

  const OpenedProgram missing = openProgram(dir.path() + "/missing.txt");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.readError, "");
  EXPECT_EQ(missing.loadMessage, "Could not open file.\n");
  EXPECT_EQ(openProgram(dir.path()).readError, "is a directory");
}

}  // namespace
}  // namespace decmach::program
