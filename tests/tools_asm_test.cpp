// The assembler: what each statement assembles to, and every error with its line.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "assembler/assembler.h"
#include "machine/opcode_table.h"

namespace decmach::tools {
namespace {

std::map<Word, Word> nonZeroWords(const MemoryImage& memory) {
  std::map<Word, Word> words;
  for (Word a = 0; a < kMemorySize; ++a)
    if (memory[static_cast<std::size_t>(a)] != 0) words[a] = memory[static_cast<std::size_t>(a)];
  return words;
}

std::map<Word, Word> assembled(const std::string& source) {
  const Assembly a = assemble(source);
  EXPECT_TRUE(a.ok()) << formatDiagnostics(a.errors, "src");
  return nonZeroWords(a.memory);
}

TEST(ToolsAsm, EveryMnemonicInAnyCase) {
  for (const OpcodeInfo& op : kOpcodes) {
    const std::string name(op.name);
    std::string lower = name, upper = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Word code = static_cast<Word>(op.opcode) * 1000;
    SCOPED_TRACE(name);
    EXPECT_EQ(assembled("org 1\n" + lower + " 7\n" + upper + " 999\n"),
              (std::map<Word, Word>{{1, code + 7}, {2, code + 999}}));
    if (op.operand == OperandKind::None) {
      // May omit the operand; Halt alone is the word 0, which leaves no record.
      const Assembly a = assemble(name + "\n");
      ASSERT_TRUE(a.ok());
      EXPECT_EQ(a.memory[0], code);
    } else {
      EXPECT_EQ(assemble(name + "\n").errors.size(), 1u);
    }
  }
}

TEST(ToolsAsm, OperandsLabelsAndDirectives) {
  const struct {
    const char* source;
    std::map<Word, Word> words;
  } cases[] = {
      {"Call PrintNumber\ncall printstring\nCALL ReadNumber\nCall ReadString\nLoadImmediate readnumber\n",
       {{0, 16900}, {1, 16925}, {2, 16950}, {3, 16975}, {4, 3950}}},
      {"Jump end\nNoOp\nend: Halt 5\n", {{0, 12002}, {1, 20000}, {2, 5}}},  // forward
      {"top:\n  NoOp\n  Jump top\n", {{0, 20000}, {1, 12000}}},            // label alone
      {"a: b: NoOp\nLoad a\nLoad b\n", {{0, 20000}, {1, 1000}, {2, 1000}}},
      {"org 10\nhere: word here\nword -2147483648\nword +2147483647\nword -1\n",
       {{10, 10}, {11, INT32_MIN}, {12, INT32_MAX}, {13, -1}}},
      {"Load 5 ; a comment\n; a line of comment\n\n   \nStore 0005\n", {{0, 1005}, {1, 4005}}},
      {"Load 1\r\nStore 2\r\n", {{0, 1001}, {1, 4002}}},
      {"org 898\nword 1\nword 2\n", {{898, 1}, {899, 2}}},
      {"Halt\nHalt 0\nword 0\nNoOp\n", {{3, 20000}}},  // zero words are still placed
      {"_x9: NoOp\nJump _x9\n", {{0, 20000}, {1, 12000}}},
      {"Jump Load\nLoad: Halt 1\n", {{0, 12001}, {1, 1}}},  // a label may be a mnemonic's name
      {"word 1\nLabel:word 2\nword Label\n", {{0, 1}, {1, 2}, {2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(assembled(c.source), c.words);
  }
}

TEST(ToolsAsm, StringsAreStoredAsReadStringStoresThem) {
  const struct {
    const char* source;
    std::map<Word, Word> words;
  } cases[] = {
      {"string \"Hi\"\nword 9\n", {{0, 'H'}, {1, 'i'}, {3, 9}}},  // then a 0 word
      {"string \"\"\nword 9\n", {{1, 9}}},
      {R"(string "a\n\t\\\"")", {{0, 'a'}, {1, '\n'}, {2, '\t'}, {3, '\\'}, {4, '"'}}},
      {R"(string "\x41\xff\x80\x7F")", {{0, 'A'}, {1, -1}, {2, -128}, {3, 127}}},
      {R"(string "a\0b")", {{0, 'a'}, {2, 'b'}}},
      {"string \"\xc3\xa9\"\n", {{0, -61}, {1, -87}}},  // bytes from 128 up sign-extended
      {"string \"x;y\" ; not in the string\n", {{0, 'x'}, {1, ';'}, {2, 'y'}}},
      {"s: string \"ab\"\nLoadImmediate s\nnext: word next\n", {{0, 'a'}, {1, 'b'}, {3, 3000}, {4, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(assembled(c.source), c.words);
  }
}

TEST(ToolsAsm, EachErrorNamesItsLine) {
  const struct {
    const char* source;
    std::string diagnostics;
  } cases[] = {
      {"NoOp\nLod 5\n", "p.s:2: unknown mnemonic or directive 'Lod'\n"},
      {"NoOp\ninclude \"x\"\n", "p.s:2: unknown mnemonic or directive 'include'\n"},
      {"Jump nowhere\nNoOp\nLoad nowhere\n",
       "p.s:1: undefined label 'nowhere'\np.s:3: undefined label 'nowhere'\n"},
      {"x: NoOp\nNoOp\nx: NoOp\n", "p.s:3: duplicate label 'x' (first defined on line 1)\n"},
      {"Load 1000\n", "p.s:1: operand '1000' out of range 0..999\n"},
      {"Load -1\n", "p.s:1: operand '-1' out of range 0..999\n"},
      {"word 2147483648\n", "p.s:1: value '2147483648' out of range of a word\n"},
      {"word -2147483649\n", "p.s:1: value '-2147483649' out of range of a word\n"},
      {"org -1\n", "p.s:1: operand '-1' out of range 0..899\n"},
      {"org 5\nword 1\norg 4\nNoOp\nNoOp\n",
       "p.s:5: word placed twice: address 005 already holds a word from line 2\n"},
      {"org 3\nstring \"abc\"\norg 0\nstring \"abcd\"\n",
       "p.s:4: word placed twice: address 003 already holds a word from line 2\n"},
      {"org 899\nword 1\nword 2\nword 3\norg 899\nword 5\n",
       "p.s:3: address 900 is past 899\np.s:6: word placed twice: address 899 already holds a word "
       "from line 2\n"},
      {"org 898\nstring \"ab\"\n", "p.s:2: address 900 is past 899\n"},
      {"org 900\n", "p.s:1: address 900 is past 899\n"},
      {R"(string "a\qb")", "p.s:1: bad string escape '\\q'\n"},
      {R"(string "\x4g")", "p.s:1: bad string escape '\\x': two hex digits must follow\n"},
      {"string \"abc\n", "p.s:1: unterminated string\n"},
      {"string \"abc\\", "p.s:1: bad string escape '\\' at the end of the line\np.s:1: unterminated string\n"},
      {"Load\n", "p.s:1: Load needs an operand\n"},
      {"Halt 1 2\n", "p.s:1: unexpected '2' after the operand\n"},
      {"Load 12abc\n", "p.s:1: bad operand '12abc' for Load\n"},
      {"Load \"a\"\n", "p.s:1: bad operand '\"a\"' for Load\n"},
      {"word\n", "p.s:1: word needs a value\n"},
      {"string 5\n", "p.s:1: string needs a quoted text, not '5'\n"},
      {"org start\nstart: NoOp\n", "p.s:1: org needs an address as a number, not 'start'\n"},
      {"9lives: NoOp\n", "p.s:1: bad label '9lives': a label is a letter or _, then letters, digits or _\n"},
      {"PrintNumber: NoOp\n", "p.s:1: label 'PrintNumber' is the name of a service\n"},
      {"42\n", "p.s:1: expected a mnemonic or directive, found '42'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const Assembly a = assemble(c.source);
    EXPECT_EQ(formatDiagnostics(a.errors, "p.s"), c.diagnostics);
  }
}

TEST(ToolsAsm, ReportsEveryErrorInLineOrder) {
  // Undefined labels are found after the whole source is read, yet come out
  // in line order with the others.
  const Assembly a = assemble(
      "Jump later_missing\n"
      "Lod 1\n"
      "Load 5000\n"
      "ok: NoOp\n"
      "ok: NoOp\n"
      "Store missing\n");
  EXPECT_EQ(formatDiagnostics(a.errors, "dir/p.s"),
            "dir/p.s:1: undefined label 'later_missing'\n"
            "dir/p.s:2: unknown mnemonic or directive 'Lod'\n"
            "dir/p.s:3: operand '5000' out of range 0..999\n"
            "dir/p.s:5: duplicate label 'ok' (first defined on line 4)\n"
            "dir/p.s:6: undefined label 'missing'\n");
}

TEST(ToolsAsm, UnknownStatementKeepsLaterAddresses) {
  // A misspelt instruction still takes its word, so no error cascades from it.
  const Assembly a = assemble("Lod 1\nhere: Jump here\n");
  ASSERT_EQ(a.errors.size(), 1u);
  EXPECT_EQ(a.symbols.at(0).address, 1);
}

TEST(ToolsAsm, ProgramTextHasRecordsEndLineAndSymbolNotes) {
  const Assembly a = assemble("org 2\nstart: Load value\nHalt\nvalue: word -7\nstring \"\"\nlast:\n");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(formatProgramText(a.memory, a.symbols),
            "002: 1004\n"
            "004: -7\n"
            "*\n"
            "symbols:\n"
            "002 start\n"
            "004 value\n"
            "006 last\n");
  EXPECT_EQ(formatProgramText(assemble("NoOp\n").memory), "000: 20000\n*\n");
  // Without a non-zero word a record still comes first: a text that starts
  // with "*" and goes on with notes would not load.
  EXPECT_EQ(formatProgramText(assemble("").memory), "000: 0\n*\n");
  EXPECT_EQ(formatProgramText(assemble("start: Halt\n").memory, assemble("start: Halt\n").symbols),
            "000: 0\n*\nsymbols:\n000 start\n");
}

}  // namespace
}  // namespace decmach::tools
