// The console operations against in-memory streams.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/harness.h"

namespace decmach {
namespace {

using testing::call;
using testing::instr;
using testing::runMachine;

// This value is in no test input and is not 0, so finding it in acc after a read shows that the
// read left acc alone instead of storing a default or a partly read number.
constexpr Word kUnchanged = 4242;  // acc before a read that may fail

// Lines of `n` copies of a character, built without string concatenation.
std::string repeated(const char* before, std::size_t n, char c, const char* after) {
  std::string s(before);
  s.append(n, c);
  s.append(after);
  return s;
}

// A program that loads 4242 into acc, runs `words` from address 1 on, and halts.
testing::MachineRun runFrom1(std::map<Word, Word> words, const std::string& input) {
  // Addresses 0 and 800 are set last and win over what the caller put there, so a test must keep
  // both free. The map is a copy, which lets a caller build it once and run it again.
  words[0] = instr(Opcode::Load, 800);
  words[800] = kUnchanged;
  return runMachine(words, input);
}

// Skipped white space must not reach acc, and the first other byte arrives as a signed 8-bit
// value: 0xe9 is 233, stored as 233 - 256 = -23. The NUL case needs the length constructor, since
// a plain literal would end at the NUL and give an empty input.
TEST(ReadChar, SkipsExactlyTheWhiteSpaceSet) {
  struct Case {
    std::string input;
    Word acc;
  } cases[] = {
      {"  \n\tA", 65}, {"\v\f\rz", 'z'}, {"\xe9", -23}, {"\x01", 1}, {std::string("\0", 1), 0},
      {"\xa0x", -96},  // only the six ASCII white-space characters are skipped
  };
  for (const Case& c : cases) {
    const auto run = runFrom1({{1, instr(Opcode::ReadChar)}, {2, instr(Opcode::Halt)}}, c.input);
    EXPECT_EQ(run.state.acc, c.acc) << c.input;
    // Taking a single character must not look past it: even for the one-byte inputs the stream has
    // not noticed its end yet.
    EXPECT_TRUE(run.inputGood);
  }
}

// ReadChar takes only the 'x'. The line end behind it is still unread, so the first line
// ReadString drops is the empty rest of "x", and "hello" goes to 200 to 204 with its 0 word at
// 205.
TEST(ReadChar, LeavesTheNextCharacterForLaterReads) {
  const auto run = runMachine({{0, instr(Opcode::ReadChar)},
                               {1, instr(Opcode::Store, 100)},
                               {2, instr(Opcode::LoadImmediate, 200)},
                               {3, call(Service::ReadString)},
                               {4, instr(Opcode::Halt)}},
                              "x\nhello\n");
  EXPECT_EQ(run.state.memory[100], 'x');
  EXPECT_EQ(run.state.memory[200], 'h');
  EXPECT_EQ(run.state.memory[204], 'o');
  EXPECT_EQ(run.state.memory[205], 0);
}

// A ReadChar that finds no character still sets acc, from the last character that passed through
// the cell in either direction. That is why the first case gives 0 and not the 4242 loaded before.
// Skipped white space does not go through the cell ("q  \n" leaves 'q'), and neither does the '?'
// on which ReadNumber fails.
TEST(ReadChar, AtTheEndYieldsTheCharacterCell) {
  struct Case {
    const char* name;
    std::map<Word, Word> before;  // from address 1, ending in a ReadChar at 9
    std::string input;
    Word acc;
  } cases[] = {
      {"nothing through the cell yet", {}, "", 0},
      {"after WriteChar 90", {{1, instr(Opcode::LoadImmediate, 90)}, {2, instr(Opcode::WriteChar)}}, "", 90},
      {"after a PrintString",
       {{1, instr(Opcode::LoadImmediate, 500)}, {2, call(Service::PrintString)}}, "", -23},
      {"after a read character and white space", {{1, instr(Opcode::ReadChar)}}, "q  \n", 'q'},
      {"after a failed ReadNumber", {{1, instr(Opcode::ReadChar)}, {2, call(Service::ReadNumber)}},
       "k?", 'k'},
  };
  for (const Case& c : cases) {
    auto words = c.before;
    words[9] = instr(Opcode::ReadChar);
    words[10] = instr(Opcode::Halt);
    // try_emplace fills only free addresses, so the case's own instructions stay and execution
    // runs through NoOps to the ReadChar at 9. Addresses 1 and 2 get the same treatment below.
    for (Word a = 3; a < 9; ++a) words.try_emplace(a, instr(Opcode::NoOp));
    words.try_emplace(1, instr(Opcode::NoOp));
    words.try_emplace(2, instr(Opcode::NoOp));
    words[500] = 'o';
    // 489 is no byte value: PrintString sends its low 8 bits, and the cell hands them back
    // sign-extended, hence the -23 expected above.
    words[501] = 233 + 256;  // low 8 bits 233
    const auto run = runFrom1(words, c.input);
    EXPECT_EQ(run.state.acc, c.acc) << c.name;
    EXPECT_TRUE(run.inputFailed) << c.name;
  }
}

// Only the low 8 bits count: 321 - 256 = 65 gives 'A', and -1 gives 0xff. The 0 case must produce
// one NUL byte, not empty output, so its expected string is built with an explicit length. acc
// keeps the full word.
TEST(WriteChar, WritesTheLowEightBits) {
  struct Case {
    Word acc;
    std::string out;
  } cases[] = {{65, "A"}, {321, "A"}, {0, std::string("\0", 1)}, {10, "\n"}, {-23, "\xe9"}, {-1, "\xff"}};
  for (const Case& c : cases) {
    const auto run = runMachine({{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::WriteChar)}, {10, c.acc}});
    EXPECT_EQ(run.out, c.out) << c.acc;
    EXPECT_EQ(run.state.acc, c.acc);
  }
}

// The smallest value is spelled -2147483647 - 1 because 2147483648 does not fit a 32-bit int
// before the minus sign is applied.
TEST(PrintNumber, WritesOnlyTheDigitsAndASign) {
  struct Case {
    Word value;
    std::string out;
  } cases[] = {{0, "0"}, {-7, "-7"}, {1000, "1000"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const Case& c : cases) {
    const auto run = runMachine({{0, instr(Opcode::Load, 10)}, {1, call(Service::PrintNumber)}, {10, c.value}});
    EXPECT_EQ(run.out, c.out);
  }
  // Two numbers in a row show that nothing is put between or after them; a program has to print
  // its own separators.
  const auto twice = runMachine({{0, instr(Opcode::LoadImmediate, 1)},
                                 {1, call(Service::PrintNumber)},
                                 {2, instr(Opcode::LoadImmediate, 2)},
                                 {3, call(Service::PrintNumber)}});
  EXPECT_EQ(twice.out, "12");
}

// The end test looks at all bits of the word, while the output takes only the low 8. So 256 does
// not end the string but is written as a NUL byte, and "i" still follows it.
TEST(PrintString, StopsOnlyAtAWholeZeroWord) {
  struct Case {
    std::vector<Word> words;
    std::string out;
  } cases[] = {
      {{72, 105, 0}, "Hi"},
      {{72, 256, 105, 0}, std::string("H\0i", 3)},
      {{0}, ""},
      {{-23, 233, 0}, "\xe9\xe9"},
  };
  for (const Case& c : cases) {
    std::map<Word, Word> words = {{0, instr(Opcode::LoadImmediate, 100)}, {1, call(Service::PrintString)}};
    for (std::size_t i = 0; i < c.words.size(); ++i) words[100 + static_cast<Word>(i)] = c.words[i];
    const auto run = runMachine(words);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.state.acc, 100);
    // The program has no Halt of its own: after the call it goes on into address 2, which the map
    // leaves unset, and the run must still end as Halted.
    EXPECT_EQ(run.result.end, RunEnd::Halted);
  }
}

// The whole string has to fit before anything happens. The output holds the fault text alone, so
// PrintString from 895 writes none of the 'x' it could reach. ReadString at 898 would need 898 and
// 899 for "ab" and 900 for the 0 word, and it must fault without storing even the 'a'.
TEST(StringServices, FaultWhenTheStringLeavesMemory) {
  struct Case {
    const char* name;
    Service service;
    Word start;  // acc, from memory[10]
    std::string input;
  } cases[] = {
      {"PrintString from outside", Service::PrintString, 900, ""},
      {"PrintString from a negative address", Service::PrintString, -1, ""},
      {"PrintString without a terminator before 900", Service::PrintString, 895, ""},
      {"ReadString from outside", Service::ReadString, 900, "\nab\n"},
      {"ReadString whose terminator would pass 899", Service::ReadString, 898, "\nab\n"},
  };
  for (const Case& c : cases) {
    std::map<Word, Word> words = {{0, instr(Opcode::Load, 10)},
                                  {1, instr(Opcode::NoOp)},
                                  {2, call(c.service)},
                                  {10, c.start}};
    // These words leave no 0 from 895 to the end of memory, and they also serve as the mark that
    // shows whether ReadString stored something. The call at 2 puts its return address over the
    // one at 899, which is not 0 either.
    for (Word a = 895; a < 900; ++a) words[a] = 'x';
    const auto run = runMachine(words, c.input);
    EXPECT_EQ(run.out, "Fatal Error:  Bad Address line 2\n") << c.name;
    EXPECT_EQ(run.result.end, RunEnd::Faulted) << c.name;
    EXPECT_EQ(run.state.memory[898], 'x') << c.name;  // nothing stored
  }
  // A string whose terminator lands on 898 fits (899 holds the return address).
  const auto fits = runMachine({{0, instr(Opcode::Load, 10)}, {1, call(Service::ReadString)}, {10, 896}}, "\nab\n");
  // "ab" takes 896 and 897 and the 0 word 898, so the return address at 899 survives and the run
  // ends normally.
  EXPECT_EQ(fits.result.end, RunEnd::Halted);
  EXPECT_EQ(fits.state.memory[897], 'b');
  EXPECT_EQ(fits.state.memory[898], 0);
}

// The number ends at the first character that cannot continue it, and that character stays unread:
// "0x1A" gives 0 and leaves "x1A". A sign needs a digit right behind it, so "- 5" fails. A value
// outside the 32-bit range fails too, and acc then keeps its old value rather than a limit.
TEST(ReadNumber, DecimalNumberText) {
  struct Case {
    std::string input;
    Word acc;  // kUnchanged when the read fails
    bool failed;
    std::string rest;  // what a ReadString's second line then gets (after the first line read)
  } cases[] = {
      {"   -17\nnext\n", -17, false, "next"},
      {"+5\n", 5, false, ""},
      {"007\n", 7, false, ""},
      {"12abc\nx\n", 12, false, "x"},  // abc is the first line's rest
      {"0x1A\n", 0, false, ""},
      {"3.5\n", 3, false, ""},
      {"1,000\n", 1, false, ""},
      {"2147483647\n", 2147483647, false, ""},
      {"-2147483648\n", -2147483647 - 1, false, ""},
      {"2147483648\n", kUnchanged, true, ""},
      {"-2147483649\n", kUnchanged, true, ""},
      {"99999999999999999999\n", kUnchanged, true, ""},
      {"abc\n", kUnchanged, true, ""},
      {"- 5\n", kUnchanged, true, ""},
      {"+\n", kUnchanged, true, ""},
      {"", kUnchanged, true, ""},
      {"  \n ", kUnchanged, true, ""},
  };
  for (const Case& c : cases) {
    const auto run = runFrom1({{1, call(Service::ReadNumber)},
                               {2, instr(Opcode::Store, 801)},
                               {3, instr(Opcode::LoadImmediate, 100)},
                               {4, call(Service::ReadString)},
                               {5, instr(Opcode::Halt)}},
                              c.input);
    EXPECT_EQ(run.state.memory[801], c.acc) << c.input;
    std::string stored;
    // The loop ends at the 0 word ReadString stores, which it also does when the input has already
    // failed; such a case yields "".
    for (Word a = 100; run.state.memory[static_cast<std::size_t>(a)] != 0; ++a)
      stored += static_cast<char>(run.state.memory[static_cast<std::size_t>(a)]);
    EXPECT_EQ(stored, c.rest) << c.input;
    // The source's condition right after the number, before any other read.
    const auto alone = runFrom1({{1, call(Service::ReadNumber)}, {2, instr(Opcode::Halt)}}, c.input);
    // The first run cannot answer this, because its ReadString may fail by itself: after "+5\n"
    // the number is fine, but there is no second line to read.
    EXPECT_EQ(alone.inputFailed, c.failed) << c.input;
  }
}

// The digits run into the end of the input, so the end is noticed while reading. That alone is not
// a failure, and the number is still delivered.
TEST(ReadNumber, DigitsUpToTheEndStillDeliver) {
  const auto run = runFrom1({{1, call(Service::ReadNumber)}, {2, instr(Opcode::Halt)}}, "42");
  EXPECT_EQ(run.state.acc, 42);
  EXPECT_TRUE(run.inputAtEnd);
  EXPECT_FALSE(run.inputFailed);
}

TEST(FailedInput, StaysFailedForEveryOperation) {
  // ReadNumber fails on "abc"; every later read fails, output goes on working.
  const auto run = runFrom1({{1, call(Service::ReadNumber)},
                             {2, call(Service::ReadNumber)},
                             {3, instr(Opcode::Store, 801)},
                             {4, instr(Opcode::ReadChar)},
                             {5, instr(Opcode::Store, 802)},
                             {6, instr(Opcode::LoadImmediate, 100)},
                             {7, call(Service::ReadString)},
                             {8, call(Service::PrintNumber)},
                             {9, instr(Opcode::Halt)},
                             {100, 'z'},
                             {101, 'z'}},
                            "abc\n5\nline\n");
  // Once "abc" has failed, the 5 on the next line is not picked up by the second ReadNumber.
  EXPECT_EQ(run.state.memory[801], kUnchanged);
  EXPECT_EQ(run.state.memory[802], 0);  // the character cell's start
  EXPECT_EQ(run.state.memory[100], 0);  // the empty string
  // The failed ReadString stores its 0 word and nothing more, so the neighbouring word keeps its
  // mark.
  EXPECT_EQ(run.state.memory[101], 'z');
  EXPECT_EQ(run.out, "100");
}

// Runs ReadString into address 100 (twice when `times` is 2) and returns what each stored.
std::vector<std::string> readStrings(const std::string& input, int times, testing::MachineRun* out = nullptr) {
  std::map<Word, Word> words;
  Word a = 0;
  for (int i = 0; i < times; ++i) {
    // Each round computes its address as factor * 400 + 100: 0 * 400 + 100 = 100, then 1 * 400 +
    // 100 = 500. The factor stays 1 after the second round while the loop below would look at 900,
    // so `times` must be 1 or 2.
    words[a++] = instr(Opcode::LoadImmediate, static_cast<Word>(i == 0 ? 0 : 1));
    words[a++] = instr(Opcode::Multiply, 850);
    words[a++] = instr(Opcode::Add, 851);
    words[a++] = call(Service::ReadString);
  }
  words[a] = instr(Opcode::Halt);
  words[850] = 400;  // second string at 500
  words[851] = 100;
  auto run = runMachine(words, input);
  std::vector<std::string> stored;
  for (int i = 0; i < times; ++i) {
    std::string s;
    for (Word p = 100 + 400 * i; run.state.memory[static_cast<std::size_t>(p)] != 0; ++p)
      s += static_cast<char>(run.state.memory[static_cast<std::size_t>(p)]);
    stored.push_back(s);
  }
  if (out != nullptr) *out = run;
  return stored;
}

// Reaching the end and failing are separate outcomes: "\nlast" is stored although the input ends
// without a line end, while "only\n" fails because not one character of a second line exists. A
// line may have 899 characters; with 900 the dropped first line already fails the input, and
// "second" is never reached. In the NUL case the helper stops at the first 0 word, so what follows
// it is not checked.
TEST(ReadString, StoresTheSecondLine) {
  struct Case {
    std::string input;
    std::string stored;
    bool atEnd, failed;
  } cases[] = {
      {"first line\nsecond line\n", "second line", false, false},
      {"\n\n", "", false, false},
      {"\nlast", "last", true, false},  // input ends inside the second line
      {"only\n", "", true, true},       // ends before the second line began
      {"", "", true, true},
      {"a\r\nb\r\n", "b\r", false, false},  // no line-end translation on the console
      {std::string("\nab\0cd\n", 7), "ab", false, false},
      {repeated("", 900, 'x', "\nsecond\n"), "", false, true},  // first line too long
      {repeated("", 899, 'x', "\nsecond\n"), "second", false, false},
  };
  for (const Case& c : cases) {
    testing::MachineRun run;
    EXPECT_EQ(readStrings(c.input, 1, &run)[0], c.stored) << c.input.substr(0, 20);
    EXPECT_EQ(run.inputAtEnd, c.atEnd) << c.input.substr(0, 20);
    EXPECT_EQ(run.inputFailed, c.failed) << c.input.substr(0, 20);
    // acc still holds the start address, whether the read worked or failed.
    EXPECT_EQ(run.state.acc, 100);
  }
}

// Every call uses up two lines and stores the later one, so "a" and "c" are dropped.
TEST(ReadString, TwoInARowTakeTheSecondAndFourthLines) {
  EXPECT_EQ(readStrings("a\nb\nc\nd\n", 2), (std::vector<std::string>{"b", "d"}));
  // A first line of 900 characters fails the input: both store the empty string.
  EXPECT_EQ(readStrings(repeated("", 900, 'y', "\nz\nw\n"), 2), (std::vector<std::string>{"", ""}));
}

TEST(ReadString, The899CharacterLimit) {
  // 899 characters and the terminator fill the whole memory from 0, the
  // program and the return address at 899 with it: the service returns to
  // 0 + 1, where 'x' (120) is a Halt.
  for (std::size_t length : {899u, 900u, 5000u}) {
    // acc is not loaded first, so the string goes to address 0. Longer lines are cut to 899
    // characters and fail the input, yet the cut text is stored: memory ends up the same for all
    // three lengths, and only inputFailed tells them apart.
    const auto run = runMachine({{0, call(Service::ReadString)}}, repeated("\n", length, 'x', "\n"));
    EXPECT_EQ(run.result.end, RunEnd::Halted) << length;
    EXPECT_EQ(run.state.memory[0], 'x');
    EXPECT_EQ(run.state.memory[898], 'x');
    EXPECT_EQ(run.state.memory[899], 0);
    // pc already points behind the Halt that was executed at 1.
    EXPECT_EQ(run.state.pc, 2);
    EXPECT_EQ(run.inputFailed, length > 899) << length;
  }
}

// ReadNumber stops in front of the line end, so the line ReadString drops is the empty rest after
// "42", and "hello" is the one stored.
TEST(ReadString, AfterReadNumberTakesTheRestOfItsLine) {
  const auto run = runMachine({{0, call(Service::ReadNumber)},
                               {1, instr(Opcode::Store, 99)},
                               {2, instr(Opcode::LoadImmediate, 100)},
                               {3, call(Service::ReadString)}},
                              "42\nhello\n");
  EXPECT_EQ(run.state.memory[99], 42);
  EXPECT_EQ(run.state.memory[100], 'h');
  EXPECT_EQ(run.state.memory[105], 0);
}

// A byte from 0x80 up becomes a negative word (0x80 is -128), and since PrintString looks only at
// the low 8 bits, the same byte comes out again.
TEST(ReadString, BytesEnterSignExtendedAndLeaveUnchanged) {
  const auto run = runMachine({{0, instr(Opcode::LoadImmediate, 100)},
                               {1, call(Service::ReadString)},
                               {2, call(Service::PrintString)}},
                              "\n\xe9\x80\x7f\n");
  EXPECT_EQ(run.state.memory[100], -23);
  EXPECT_EQ(run.state.memory[101], -128);
  EXPECT_EQ(run.state.memory[102], 127);
  EXPECT_EQ(run.out, "\xe9\x80\x7f");
}

TEST(ReadString, OverwritingTheReturnAddressRedirectsTheReturn) {
  // The terminator lands on 899, over the return address 1: execution goes on
  // at 0 + 1, so ReadString runs again (at the end of input: the empty string)
  // and then returns normally to 2.
  const auto again = runMachine({{0, instr(Opcode::Load, 10)},
                                 {1, call(Service::ReadString)},
                                 {2, instr(Opcode::Halt)},
                                 {10, 898}},
                                "\n\x04\n");
  EXPECT_EQ(again.result.end, RunEnd::Halted);
  EXPECT_EQ(again.state.pc, 3);
  // This 0 is the proof of the second call: the first one had stored the character 4 here. The
  // second call's empty string takes just this word, so its own return address at 899 is not
  // touched.
  EXPECT_EQ(again.state.memory[898], 0);

  // With a word pushed before, the return address sits at 898: the character
  // 'A' stored there sends execution to 65 + 1.
  const auto redirected = runMachine({{0, instr(Opcode::Push)},
                                      {1, instr(Opcode::Load, 10)},
                                      {2, call(Service::ReadString)},
                                      {3, instr(Opcode::Halt)},
                                      {10, 898},
                                      {66, instr(Opcode::LoadImmediate, 7)},
                                      {67, instr(Opcode::Halt)}},
                                     "\nA\n");
  // Address 66 was reached; a normal return to 3 would have halted with 898 in acc.
  EXPECT_EQ(redirected.state.acc, 7);
  // The return has taken its address off the stack, and only the pushed word's place at 899 is
  // still in use. The string's 0 word has gone over that place.
  EXPECT_EQ(redirected.state.sp, 899);
  EXPECT_EQ(redirected.state.memory[899], 0);
}

}  // namespace
}  // namespace decmach
