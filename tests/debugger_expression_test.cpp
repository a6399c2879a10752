// The debugger's expressions and locations, as print, display, break
// conditions and every LOC read them.
#include <gtest/gtest.h>

#include <string>

#include "debugger/expression.h"
#include "debugger/location.h"
#include "debugger/program_symbols.h"

namespace decmach::debugger {
namespace {

// Labels start at 5 and 7, source lines in s.s.
const char* const kProgramText =
    "005: 1007\n007: 42\n008: 0\n*\nsymbols:\n005 start\n007 data\nlines: s.s\n005 3 code\n007 9 word\n";

// Shared machine state for the tests. Only the symbols come from the program text; memory is
// zeroed and then set by hand, so changing a value in the text does not change what [data] reads.
struct Fixture {
  ProgramSymbols symbols = readProgramNotes(kProgramText);
  std::array<Word, kMemorySize> memory{};
  // In order: pc 5, acc -3, sp 898, as the cases below read them. The view points at this
  // fixture's memory, so the fixture must outlive it.
  StateView view() const { return {5, -3, 898, &memory}; }
  Fixture() {
    memory[7] = 42;
    // The last cell of memory, just above sp, so that [sp+1] reads -1 at 898 + 1 = 899.
    memory[899] = -1;
  }
};

TEST(DebuggerExpression, EvaluatesTheTableOfCases) {
  const Fixture f;
  struct Case {
    const char* text;
    Word value;
  };
  // Labels stand for addresses and brackets read memory: [start+2] * 2 - 4 is memory[5 + 2] = 42,
  // then 84 - 4 = 80. Division truncates toward zero and the remainder takes the dividend's sign.
  // Arithmetic wraps at 32 bits, so 65536 * 65536 gives 0, and 4294967295 reads as -1. A single =
  // compares just as == does.
  const Case cases[] = {
      {"12", 12},
      {"acc", -3},
      {"pc", 5},
      {"sp", 898},
      {"data", 7},
      {"[data]", 42},
      {"[data] + 1", 43},
      {"start+2", 7},
      {"[start+2] * 2 - 4", 80},
      {"-acc", 3},
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"7 / 2", 3},
      {"-7 / 2", -3},
      {"-7 % 2", -1},
      {"[sp+1]", -1},
      {"[[data] - 42]", 0},
      {"acc < 0", 1},
      {"acc >= 0", 0},
      {"[data] == 42 && sp != 900", 1},
      {"[data] = 41 || pc > 4", 1},
      {"!acc", 0},
      {"!(acc - acc)", 1},
      {"4294967295", -1},
      {"2147483647 + 1", -2147483647 - 1},
      {"65536 * 65536", 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<Expression> e = Expression::parse(c.text, f.symbols, error);
    // ASSERT leaves the test here, so an empty optional is never dereferenced below.
    ASSERT_TRUE(e) << c.text << ": " << error;
    const std::optional<Word> v = e->evaluate(f.view(), error);
    ASSERT_TRUE(v) << c.text << ": " << error;
    EXPECT_EQ(*v, c.value) << c.text;
  }
}

TEST(DebuggerExpression, RefusesWhatItCannotReadOrEvaluate) {
  const Fixture f;
  struct Case {
    const char* text;
    const char* error;
  };
  // Errors found from the text and symbols alone. 4294967296 is one past the largest literal
  // accepted in the table above.
  const Case parsing[] = {
      {"", "an expression is missing"},
      {"1 +", "an operand is missing at the end"},
      {"(1", "')' is missing"},
      {"[1", "']' is missing"},
      {"nosuch", "no label 'nosuch'"},
      {"12ab", "'12ab' is not a number"},
      {"4294967296", "the number 4294967296 is too large"},
      {"1 2", "unexpected '2'"},
      {"$", "unexpected '$'"},
  };
  for (const Case& c : parsing) {
    std::string error;
    EXPECT_FALSE(Expression::parse(c.text, f.symbols, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // These parse but fail against the state: [acc] reports the computed address -3, and acc + 3 is
  // a divisor of 0.
  const Case evaluating[] = {
      {"[900]", "[900] is outside memory (0..899)"},
      {"[acc]", "[-3] is outside memory (0..899)"},
      {"1 / (acc + 3)", "division by zero"},
      {"1 % 0", "division by zero"},
  };
  for (const Case& c : evaluating) {
    std::string error;
    const std::optional<Expression> e = Expression::parse(c.text, f.symbols, error);
    ASSERT_TRUE(e) << c.text;
    EXPECT_FALSE(e->evaluate(f.view(), error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Nesting is refused past a depth, never recursed into: a 40 KB line of
// parentheses, brackets or signs would otherwise take the stack.
TEST(DebuggerExpression, DeepNestingIsRefusedWithAReason) {
  const Fixture f;
  // Repeats open and close depth times around inner: depth 2 with parentheses gives ((1)). A
  // prefix sign passes an empty close.
  const auto nested = [](std::size_t depth, const char* open, const char* inner, const char* close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  for (const std::string& text : {nested(20000, "(", "1", ")"), nested(20000, "[", "0", "]"),
                                  nested(20000, "-", "1", ""), nested(20000, "!(", "1", ")")}) {
    std::string error;
    // The texts run to 60001 characters, so a failure message shows only the first eight.
    EXPECT_FALSE(Expression::parse(text, f.symbols, error)) << text.substr(0, 8);
    EXPECT_EQ(error, "expression nested too deeply") << text.substr(0, 8);
  }
  // Depths a person writes are far inside the limit.
  std::string error;
  const std::optional<Expression> e = Expression::parse(nested(100, "(", "[data] + 1", ")"), f.symbols, error);
  ASSERT_TRUE(e) << error;
  // An empty optional compares unequal to 43, so a failed evaluation fails here without being
  // dereferenced.
  EXPECT_EQ(e->evaluate(f.view(), error), 43);
}

TEST(DebuggerLocation, ReadsAddressesLabelsSourceLinesAndExpressions) {
  const Fixture f;
  struct Case {
    const char* text;
    std::optional<Word> address;
  };
  const Case cases[] = {
      {"0", 0},           {"899", 899},     {"start", 5},         {"start+2", 7},   {"data-1", 6},
      {"s.s:3", 5},       {"s.s:4", 7},     {"[data] + 100", 142}, {"sp + 1", 899}, {"900", std::nullopt},
      {"nosuch", std::nullopt}, {"s.s:10", std::nullopt}, {"t.s:3", std::nullopt}, {"acc", std::nullopt},
      {"", std::nullopt},
      // The registers, alone or in an expression without blanks.
      {"sp", 898},        {"pc", 5},        {"acc+4", 1},         {"sp-1", 897},    {"pc*2", 10},
      {"acc+1", std::nullopt}, {"sp+2", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(addressOfLocation(c.text, f.symbols, f.view(), error), c.address) << c.text << ": " << error;
    // A refusal must give a reason, and a success must leave error empty.
    EXPECT_EQ(error.empty(), c.address.has_value()) << c.text;
  }
}

}  // namespace
}  // namespace decmach::debugger
