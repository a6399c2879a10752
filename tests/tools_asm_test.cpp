// The assembler: what each statement assembles to, and every error with its line.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "assembler/assembler.h"
#include "machine/opcode_table.h"

namespace decmach::tools {
namespace {

// Runs the assembler on short sources held in strings and compares the resulting Assembly with
// literal tables. Where the words matter, a helper reduces the memory image to a map of its
// non-zero words, so a placed zero shows only as a gap that pushes later addresses on. Where the
// messages matter, formatDiagnostics turns the errors or warnings into text that must match
// exactly, so an extra message fails as surely as an absent one. Symbols, references and the
// program text are checked on the Assembly itself. The tests share no state and may run in any
// order.
std::map<Word, Word> nonZeroWords(const MemoryImage& memory) {
  std::map<Word, Word> words;
  for (Word a = 0; a < kMemorySize; ++a)
    if (memory[static_cast<std::size_t>(a)] != 0) words[a] = memory[static_cast<std::size_t>(a)];
  return words;
}

// An EXPECT does not leave the function, so the map is still returned and compared after a
// failure; an ASSERT could not stand here, because it needs a function that returns void.
std::map<Word, Word> assembled(const std::string& source) {
  const Assembly a = assemble(source);
  EXPECT_TRUE(a.ok()) << formatDiagnostics(a.errors, "src");
  return nonZeroWords(a.memory);
}

TEST(ToolsAsm, EveryMnemonicInAnyCase) {
  for (const OpcodeInfo& op : kOpcodes) {
    const std::string name(op.name);
    std::string lower = name, upper = name;
    // tolower and toupper take an int that must fit an unsigned char, hence the cast before the
    // call.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A word is the opcode times 1000 plus the operand: Load has opcode 1, so "Load 5" is 1005.
    const Word code = static_cast<Word>(op.opcode) * 1000;
    SCOPED_TRACE(name);
    // Both operands are non-zero on purpose. Halt has opcode 0, so "Halt 0" would be the word 0
    // and drop out of the map, while 7 and 999 stay visible. The org 1 also shows that placing
    // starts where org says.
    EXPECT_EQ(assembled("org 1\n" + lower + " 7\n" + upper + " 999\n"),
              (std::map<Word, Word>{{1, code + 7}, {2, code + 999}}));
    if (op.operand == OperandKind::None) {
      // May omit the operand; Halt alone is the word 0, which leaves no record.
      const Assembly a = assemble(name + "\n");
      ASSERT_TRUE(a.ok());
      EXPECT_EQ(a.memory[0], code);
    } else {
      // One error and no more: the absent operand must not set off a second message. Its text is
      // checked in EachErrorNamesItsLine.
      EXPECT_EQ(assemble(name + "\n").errors.size(), 1u);
    }
  }
}

// Labels may be used before they are defined: in "Jump end, NoOp, end: Halt 5" the label falls on
// address 2, so the jump becomes 12002. Service names stand for fixed numbers above the last
// memory address 899, and match in any case: PrintNumber is 900, so its Call is 16900, and
// "LoadImmediate readnumber" is 3000 + 950.
TEST(ToolsAsm, OperandsLabelsAndDirectives) {
  const struct {
    const char* source;
    // Holds non-zero words only. In the row with three zero words before NoOp, the sole entry is
    // at 3, which proves that the zeros took addresses 0 to 2.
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

// A string takes one word for a character byte and one more for the closing 0. "Hi" therefore
// fills 0 to 2 and the next statement lands on 3; the empty string still takes one word. Bytes are
// read as signed, so \xff gives -1 and \x80 gives -128. Raw literals are used where the
// backslashes must reach the assembler unchanged.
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

// A statement that collides or overruns is reported once, at its first bad word. "abc" from 003
// fills 003 to 006 with its closing 0; "abcd" from 000 needs 000 to 004, so 003 and 004 both clash
// but only 003 is named. In the same way "ab" at 898 fails because its closing 0 would need 900.
// After the first word past 899 the following ones stay silent until an org sets a new address.
TEST(ToolsAsm, EachErrorNamesItsLine) {
  const struct {
    const char* source;
    // Without the source as a third argument, formatDiagnostics gives the message lines alone,
    // with no quoted line or caret. Lines and columns count from 1 here.
    std::string diagnostics;
  } cases[] = {
      {"NoOp\nLod 5\n", "p.s:2:1: error: unknown mnemonic or directive 'Lod'; did you mean 'Load'?\n"},
      {"NoOp\ninclude \"x\"\n", "p.s:2:1: error: unknown mnemonic or directive 'include'\n"},
      {"Jump nowhere\nNoOp\nLoad nowhere\n",
       "p.s:1:6: error: undefined label 'nowhere'\np.s:3:6: error: undefined label 'nowhere'\n"},
      {"x: NoOp\nNoOp\nx: NoOp\n", "p.s:3:1: error: duplicate label 'x' (first defined on line 1)\n"},
      {"Load 1000\n", "p.s:1:6: error: operand '1000' out of range 0..999\n"},
      {"Load -1\n", "p.s:1:6: error: operand '-1' out of range 0..999\n"},
      {"word 2147483648\n", "p.s:1:6: error: value '2147483648' out of range of a word\n"},
      {"word -2147483649\n", "p.s:1:6: error: value '-2147483649' out of range of a word\n"},
      {"org -1\n", "p.s:1:5: error: operand '-1' out of range 0..899\n"},
      {"org 5\nword 1\norg 4\nNoOp\nNoOp\n",
       "p.s:5:1: error: word placed twice: address 005 already holds a word from line 2\n"},
      {"org 3\nstring \"abc\"\norg 0\nstring \"abcd\"\n",
       "p.s:4:1: error: word placed twice: address 003 already holds a word from line 2\n"},
      {"org 899\nword 1\nword 2\nword 3\norg 899\nword 5\n",
       "p.s:3:1: error: address 900 is past 899\np.s:6:1: error: word placed twice: address 899 already holds a word "
       "from line 2\n"},
      {"org 898\nstring \"ab\"\n", "p.s:2:1: error: address 900 is past 899\n"},
      {"org 900\n", "p.s:1:5: error: operand '900' out of range 0..899\n"},
      {R"(string "a\qb")", "p.s:1:10: error: bad string escape '\\q'\n"},
      {R"(string "\x4g")", "p.s:1:9: error: bad string escape '\\x': two hex digits must follow\n"},
      {"string \"abc\n", "p.s:1:8: error: unterminated string\n"},
      {"string \"abc\\", "p.s:1:12: error: bad string escape '\\' at the end of the line\np.s:1:8: error: unterminated string\n"},
      {"Load\n", "p.s:1:1: error: Load needs an operand\n"},
      {"Halt 1 2\n", "p.s:1:8: error: unexpected '2' after the operand\n"},
      {"Load 12abc\n", "p.s:1:6: error: bad operand '12abc' for Load\n"},
      {"Load \"a\"\n", "p.s:1:6: error: bad operand '\"a\"' for Load\n"},
      {"word\n", "p.s:1:1: error: word needs a value\n"},
      {"string 5\n", "p.s:1:8: error: string needs a quoted text, not '5'\n"},
      {"org start\nstart: NoOp\n", "p.s:1:5: error: org needs an address as a number, not 'start'\n"},
      {"9lives: NoOp\n", "p.s:1:1: error: bad label '9lives': a label is a letter or _, then letters, digits or _\n"},
      {"PrintNumber: NoOp\n", "p.s:1:1: error: label 'PrintNumber' is the name of a service\n"},
      {"42\n", "p.s:1:1: error: expected a mnemonic or directive, found '42'\n"},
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
            "dir/p.s:1:6: error: undefined label 'later_missing'\n"
            "dir/p.s:2:1: error: unknown mnemonic or directive 'Lod'; did you mean 'Load'?\n"
            "dir/p.s:3:6: error: operand '5000' out of range 0..999\n"
            "dir/p.s:5:1: error: duplicate label 'ok' (first defined on line 4)\n"
            "dir/p.s:6:7: error: undefined label 'missing'\n");
}

TEST(ToolsAsm, HintsWhatASlipMostLikelyMeant) {
  const struct {
    const char* source;
    std::string diagnostics;
  } cases[] = {
      {"Lod 5\n", "p.s:1:1: error: unknown mnemonic or directive 'Lod'; did you mean 'Load'?\n"},
      {"halr\n", "p.s:1:1: error: unknown mnemonic or directive 'halr'; did you mean 'Halt'?\n"},
      {"Retrun\n", "p.s:1:1: error: unknown mnemonic or directive 'Retrun'; did you mean 'Return'?\n"},
      {"wrod 5\n", "p.s:1:1: error: unknown mnemonic or directive 'wrod'; did you mean 'word'?\n"},
      {"Call PrintNumbr\nHalt\n",
       "p.s:1:6: error: undefined label 'PrintNumbr'; did you mean 'PrintNumber'?\n"},
      {"Jump lopp\nloop: Halt\n", "p.s:1:6: error: undefined label 'lopp'; did you mean 'loop'?\n"},
      // A service is no value of a word; labels match in their own case only.
      {"word PrintNumbr\n", "p.s:1:6: error: undefined label 'PrintNumbr'\n"},
      {"Jump Loop\nloop: Halt\n", "p.s:1:6: error: undefined label 'Loop'; did you mean 'loop'?\n"},
      // A label without its colon, before a statement or alone and used.
      {"loop Load 1\nJump loop\n",
       "p.s:1:1: error: unknown mnemonic or directive 'loop'; a label ends with a colon: 'loop:'\n"
       "p.s:2:6: error: undefined label 'loop'; line 1 has 'loop' without a colon\n"},
      {"count\nword 0\nLoad count\n",
       "p.s:1:1: error: unknown mnemonic or directive 'count'; a label ends with a colon: 'count:'\n"
       "p.s:3:6: error: undefined label 'count'; line 1 has 'count' without a colon\n"},
      // Nothing close: no guess.
      {"include \"x\"\n", "p.s:1:1: error: unknown mnemonic or directive 'include'\n"},
      {"total\n", "p.s:1:1: error: unknown mnemonic or directive 'total'\n"},
      {"Jump q\nx: Halt\n", "p.s:1:6: error: undefined label 'q'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(formatDiagnostics(assemble(c.source).errors, "p.s"), c.diagnostics);
  }
}

TEST(ToolsAsm, DiagnosticsShowTheLineWithACaretUnderTheToken) {
  const std::string source =
      "\xEF\xBB\xBFLod 5\r\n"                // the mark is not part of the line
      "\tJump  nowhere ; x\n"                 // a tab stays a tab above the caret
      "s: string \"\xC3\xA9\" \"\x1B\"\n"  // a character of two bytes takes one place
      "word\n";
  const Assembly a = assemble(source);
  EXPECT_EQ(formatDiagnostics(a.errors, "p.s", source),
            "p.s:1:1: error: unknown mnemonic or directive 'Lod'; did you mean 'Load'?\n"
            "Lod 5\n"
            "^~~\n"
            "p.s:2:8: error: undefined label 'nowhere'\n"
            "\tJump  nowhere ; x\n"
            "\t      ^~~~~~~\n"
            "p.s:3:16: error: unexpected '\"\x1B\"' after the operand\n"
            "s: string \"\xC3\xA9\" \"?\"\n"
            "              ^~~\n"
            "p.s:4:1: error: word needs a value\n"
            "word\n"
            "^~~~\n");
  // A long line is shown as a stretch around the token.
  const std::string longLine = "word " + std::string(300, '1') + " Lod\n";
  const std::string shown = formatDiagnostics(assemble(longLine).errors, "p.s", longLine);
  // "word " and 300 digits take 305 columns and a space the next, so the token starts at 307. The
  // excerpt keeps 59 of the digits after "...", and the caret must follow the cut text, not the
  // column: 3 + 59 + 1 gives 63 spaces.
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "p.s:1:307: error: unexpected 'Lod' after the operand");
  EXPECT_NE(shown.find("\n..." + std::string(59, '1') + " Lod\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n" + std::string(63, ' ') + "^~~\n"), std::string::npos) << shown;
}

TEST(ToolsAsm, UnknownStatementKeepsLaterAddresses) {
  // A misspelt instruction still takes its word, so no error cascades from it.
  const Assembly a = assemble("Lod 1\nhere: Jump here\n");
  ASSERT_EQ(a.errors.size(), 1u);
  // The misspelt line occupies address 0; had it placed nothing, the label would be 0.
  EXPECT_EQ(a.symbols.at(0).address, 1);
}

TEST(ToolsAsm, ProgramTextHasRecordsEndLineAndSymbolNotes) {
  // The words go to 002 Load, 003 Halt, 004 the -7 and 005 the empty string's closing 0. The two
  // zeros get no record, but they still count for the label "last", which has nothing after it and
  // names 006.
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
  // The added record for an otherwise empty text is needed with symbol notes too, since Halt at
  // 000 is the word 0.
  EXPECT_EQ(formatProgramText(assemble("start: Halt\n").memory, assemble("start: Halt\n").symbols),
            "000: 0\n*\nsymbols:\n000 start\n");
}

}  // namespace
}  // namespace decmach::tools

namespace decmach::tools {
namespace {

// Gives the same map as assembled(). It needs another name because the two unnamed namespaces are
// one and the same within this source file.
std::map<Word, Word> words(const std::string& source) {
  const Assembly a = assemble(source);
  EXPECT_TRUE(a.ok()) << formatDiagnostics(a.errors, "src");
  std::map<Word, Word> m;
  for (Word addr = 0; addr < kMemorySize; ++addr)
    if (a.memory[static_cast<std::size_t>(addr)] != 0) m[addr] = a.memory[static_cast<std::size_t>(addr)];
  return m;
}

// A label is bound when the next word is placed, not where it is written. "x:" before "org 50"
// names 050, so "Load x" is 1050. In the second row x and y both wait through two org lines and a
// comment, and both name 060.
TEST(ToolsAsm, ALabelNamesTheNextWordPlaced) {
  const struct {
    const char* source;
    std::map<Word, Word> words;
  } cases[] = {
      {"NoOp\nNoOp\nx: org 50\nword 7\nLoad x\n", {{0, 20000}, {1, 20000}, {50, 7}, {51, 1050}}},
      {"x:\norg 50\ny: ; a comment\n\norg 60\nword 1\nword x\nword y\n", {{60, 1}, {61, 60}, {62, 60}}},
      {"org 10\nword 1\nend:\nLoadImmediate end\n", {{10, 1}, {11, 3011}}},  // the label names 011
      {"org 30\nword here\norg 5\nhere:\n", {{30, 5}}},  // nothing after it: the address org set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(words(c.source), c.words);
  }
}

// Terms are added from left to right: at address 10, "a-10+3" is 10 - 10 + 3 = 3. A character
// counts as its byte value, so "org 'A'-60" is org 5; the Jump then sits at 6, end is 7, and
// "end-1" gives 12006. Results of 0 leave gaps: "t-0" at address 4 and '\0' at address 7 have no
// entry.
TEST(ToolsAsm, CharactersAndExpressionsWhereverANumberStands) {
  const struct {
    const char* source;
    std::map<Word, Word> words;
  } cases[] = {
      {"LoadImmediate 'A'\nword 'z'\nword ' '\nword ';' ; not a comment\n", {{0, 3065}, {1, 'z'}, {2, ' '}, {3, ';'}}},
      {R"(word '\n'
word '\t'
word '\\'
word '\''
word '"'
word '\x41'
word '\xff'
word '\0'
word 1
)",
       {{0, '\n'}, {1, '\t'}, {2, '\\'}, {3, '\''}, {4, '"'}, {5, 'A'}, {6, -1}, {8, 1}}},
      {"t: word 5\nword 6\nLoad t+1\nLoad t + 1\nword t-0\nword t+'a'\nword 'a'-'A'\n",
       {{0, 5}, {1, 6}, {2, 1001}, {3, 1001}, {5, 97}, {6, 32}}},
      {"org 10\na: word a-10+3\nword -5+2\nword +7\nword - 2\n", {{10, 3}, {11, -3}, {12, 7}, {13, -2}}},
      {"org 'A'-60\nword 1\nJump end-1\nend:\n", {{5, 1}, {6, 12006}}},
      {"Call PrintNumber\nCall ReadString\n", {{0, 16900}, {1, 16975}}},
      {"word 2147483647+0\nword -2147483647-1\n", {{0, INT32_MAX}, {1, INT32_MIN}}},
      {"\xEF\xBB\xBFLoad 5\n", {{0, 1005}}},  // a byte order mark is skipped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(words(c.source), c.words);
  }
}

// A label may only open an expression, so "t+u", "-t" and "2147483647+t" are bad operands or
// values, quoted up to the point where reading stopped. Ranges apply to the result: with t at 0,
// "t-1" is out of range for Load, and '\xff' is -1, which a word can hold but an operand cannot. A
// sum past the largest word is an error and does not wrap. Only one byte order mark is skipped; a
// second becomes part of the token.
TEST(ToolsAsm, BadCharactersAndExpressionsAreErrors) {
  const struct {
    const char* source;
    std::string diagnostics;
  } cases[] = {
      {"word ''\n", "p.s:1:6: error: empty character literal\n"},
      {"word 'ab'\n", "p.s:1:6: error: character literal 'ab' holds more than one byte\n"},
      {"word 'a\n", "p.s:1:6: error: unterminated character literal\n"},
      {"word '\\q'\n", "p.s:1:7: error: bad character escape '\\q'\n"},
      {"LoadImmediate '\\xff'\n", "p.s:1:15: error: operand ''\\xff'' out of range 0..999\n"},
      {"t: word t+\n", "p.s:1:9: error: bad value 't+' for word\n"},
      {"t: Load t+u\n", "p.s:1:9: error: bad operand 't+u' for Load\n"},
      {"t: Load -t\n", "p.s:1:9: error: bad operand '-t' for Load\n"},
      {"t: Load t 1\n", "p.s:1:11: error: unexpected '1' after the operand\n"},
      {"Load 1+-1\n", "p.s:1:6: error: bad operand '1+-' for Load\n"},
      {"t: Load t-1\n", "p.s:1:9: error: operand 't-1' out of range 0..999\n"},
      {"t: word 2147483647+t+1\n", "p.s:1:9: error: bad value '2147483647+t' for word\n"},
      {"word 2147483647+1\n", "p.s:1:6: error: value '2147483647+1' out of range of a word\n"},
      {"org t\nt:\n", "p.s:1:5: error: org needs an address as a number, not 't'\n"},
      {"org 899+1\n", "p.s:1:5: error: operand '899+1' out of range 0..899\n"},
      {"org 0-1\n", "p.s:1:5: error: operand '0-1' out of range 0..899\n"},
      {"Load u+1\n", "p.s:1:6: error: undefined label 'u'\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFLoad 5\n", "p.s:1:1: error: expected a mnemonic or directive, found '\xEF\xBB\xBF" "Load'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(formatDiagnostics(assemble(c.source).errors, "p.s"), c.diagnostics);
  }
}

TEST(ToolsAsm, PositionsOfDiagnosticsSymbolsAndReferences) {
  const Assembly a = assemble(
      "\xEF\xBB\xBFstart:  Load  count+1 ; c\n"  // columns count after the mark
      "\tJump start\n"
      "count: word missing\n"
      "\tCall PrintNumber\n");
  ASSERT_EQ(a.errors.size(), 1u);
  // The fields count lines from 1 but columns from 0, and endColumn is one past the token:
  // "missing" fills columns 12 to 18, so the pair is 12 and 19. The formatted text adds 1 to the
  // column.
  EXPECT_EQ(a.errors[0].line, 3u);
  EXPECT_EQ(a.errors[0].column, 12u);
  EXPECT_EQ(a.errors[0].endColumn, 19u);
  ASSERT_EQ(a.symbols.size(), 2u);
  EXPECT_EQ(a.symbols[0].line, 1u);
  EXPECT_EQ(a.symbols[0].column, 0u);
  EXPECT_EQ(a.symbols[0].endColumn, 5u);
  EXPECT_EQ(a.symbols[1].line, 3u);
  EXPECT_EQ(a.symbols[1].endColumn, 5u);
  // The loop below indexes three references, so a wrong count has to end the test here.
  ASSERT_EQ(a.references.size(), 3u);  // a service name is no reference
  const struct {
    const char* name;
    // The last field is an index into a.symbols, where start is 0 and count is 1 in order of
    // definition; a name without a definition carries kUndefined. The range of "count+1" covers
    // the name alone, columns 14 to 19.
    std::size_t line, column, endColumn, symbol;
  } refs[] = {{"count", 1, 14, 19, 1}, {"start", 2, 6, 11, 0}, {"missing", 3, 12, 19, Reference::kUndefined}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(refs[i].name);
    EXPECT_EQ(a.references[i].name, refs[i].name);
    EXPECT_EQ(a.references[i].line, refs[i].line);
    EXPECT_EQ(a.references[i].column, refs[i].column);
    EXPECT_EQ(a.references[i].endColumn, refs[i].endColumn);
    EXPECT_EQ(a.references[i].symbol, refs[i].symbol);
  }
  const Assembly e = assemble("Load 1\n  Lod 5  ; x\nstring \"a\\q\"\nword\n");
  ASSERT_EQ(e.errors.size(), 3u);
  EXPECT_EQ(e.errors[0].column, 2u);  // the mnemonic
  EXPECT_EQ(e.errors[0].endColumn, 5u);
  EXPECT_EQ(e.errors[1].column, 9u);  // the escape
  EXPECT_EQ(e.errors[1].endColumn, 11u);
  EXPECT_EQ(e.errors[2].column, 0u);  // the statement
  EXPECT_EQ(e.errors[2].endColumn, 4u);
}

TEST(ToolsAsm, WarnsAboutFlowSlipsWithoutStopping) {
  const struct {
    const char* source;
    std::string warnings;
  } cases[] = {
      {"Load x\nCall PrintNumber\nx: word 5\n",
       "p.s:2:1: warning: execution can run past this instruction into data at 002 (line 3)\n"},
      {"Load 5\nCall PrintNumber\n", "p.s:2:1: warning: execution can run past this instruction into empty memory at 002\n"},
      {"Call sub\nHalt\nsub: word 5\n", "p.s:1:1: warning: Call to 002, which holds data (line 3)\n"},
      {"JumpIfZero 7\nHalt\n", "p.s:1:1: warning: JumpIfZero to 007, where nothing is placed\n"},
      {"Jump 950\n", "p.s:1:1: warning: Jump to 950, outside memory\n"},
      {"loop: Jump loop\nHalt\nNoOp\norg 10\nNoOp\nHalt\n",
       "p.s:2:1: warning: this statement can never be reached\np.s:5:1: warning: this statement can never be reached\n"},
      {"s: string \"hi\"\n", "p.s:1:4: warning: the run starts at 000, which holds data\n"},
      {"org 5\nHalt\nNoOp\n", "p.s:2:1: warning: the run starts at 000, where nothing is placed: it halts at once\n"},
      {"Jump 899\norg 899\nNoOp\n", "p.s:3:1: warning: execution can run past this instruction, off the end of memory\n"},
      // No warnings: subroutines that return, a jump table, code whose address is pushed.
      {"Call sub\nHalt\nsub: Return\n", ""},
      {"LoadIndirect table\nHalt\ntable: word one\none: NoOp\nHalt\n", ""},
      {"LoadImmediate back\nPush\nReturn\nback: NoOp\nHalt\n", ""},
      {"loop: Call ReadNumber\nJumpIfZero done\nJump loop\ndone: Halt\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const Assembly a = assemble(c.source);
    // Warnings leave ok() true, so the program can still be used.
    EXPECT_TRUE(a.ok()) << formatDiagnostics(a.errors, "p.s");
    EXPECT_EQ(formatDiagnostics(a.warnings, "p.s"), c.warnings);
  }
  // With errors the flow is not checked.
  EXPECT_TRUE(assemble("Load x\n").warnings.empty());
}

}  // namespace
}  // namespace decmach::tools
