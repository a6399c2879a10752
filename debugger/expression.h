// The debugger's expressions, shared by print, display, break conditions and
// locations: numbers, acc, pc, sp, labels (their address), [ADDR] (the word
// at an address), unary -, !, the arithmetic + - * / % (wrapping as the
// machine's words do), comparisons = == != < <= > >= (1 or 0), && and ||, and
// parentheses.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/program_symbols.h"
#include "machine/word.h"

namespace decmach::debugger {

// What an expression may look at.
struct StateView {
  Word pc = 0;
  Word acc = 0;
  Word sp = kEmptyStack;
  const std::array<Word, kMemorySize>* memory = nullptr;
};

class Expression {
 public:
  // The parsed expression, or nothing with `error` saying what is wrong.
  static std::optional<Expression> parse(std::string_view text, const ProgramSymbols& symbols,
                                         std::string& error);

  // The value, or nothing with `error` set (a word outside memory, a
  // division by zero).
  std::optional<Word> evaluate(const StateView& state, std::string& error) const;

  const std::string& text() const { return text_; }

  enum class Op : unsigned char {
    Number, Acc, Pc, Sp, Word, Negate, Not,
    Add, Subtract, Multiply, Divide, Remainder,
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, And, Or,
  };
  struct Node {
    Op op;
    Word value = 0;  // for Number
  };

 private:
  std::string text_;
  std::vector<Node> program_;  // postfix order
  friend class ExpressionParser;
};

}  // namespace decmach::debugger
