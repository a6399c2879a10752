/*
 * Turns the text of an expression into postfix code once, then runs that code against whatever
 * machine state it is given. The parser has one method for each level of precedence, each calling
 * the next tighter one, from || down to a single operand. An operator is emitted after its
 * operands, so 1 + 2 * 3 becomes 1 2 3 Multiply Add. The evaluator walks the nodes in order with a
 * stack of words, so precedence and parentheses are settled before it starts. Failure travels up
 * as false or an empty result, with the reason in `error`.
 */
#include "debugger/expression.h"

#include <cctype>

namespace decmach::debugger {

namespace {

// "'text'" and "[text]", built piece by piece: g++ 12 at -O3 takes a short
// literal + std::string for an overlapping copy (-Wrestrict, a false alarm).
std::string enclosed(char open, std::string_view text, char close) {
  std::string s;
  s.reserve(text.size() + 2);
  s += open;
  s += text;
  s += close;
  return s;
}

}  // namespace

// A recursive-descent parser writing postfix code. Each parenthesis, bracket
// and unary operator goes one level deeper, up to kMostDepth: a long line
// cannot take the stack.
class ExpressionParser {
 public:
  ExpressionParser(std::string_view text, const ProgramSymbols& symbols, std::vector<Expression::Node>& out)
      : text_(text), symbols_(symbols), out_(out) {}

  // The text must be one expression and no more: in "1 2" the first operand parses and the 2 left
  // over is refused.
  bool parseAll(std::string& error) {
    skipBlanks();
    if (atEnd()) return fail("an expression is missing", error);
    if (!orExpr(error)) return false;
    skipBlanks();
    if (!atEnd()) return fail("unexpected '" + std::string(text_.substr(pos_)) + "'", error);
    return true;
  }

 private:
  using Op = Expression::Op;
  // Counted in unary(), which every operand passes through: a bare operand is at level 1, so 255
  // parentheses around it are taken and 256 are refused.
  static constexpr int kMostDepth = 256;

  // One level deeper for as long as it lives; false past the limit.
  class Deeper {
   public:
    explicit Deeper(int& depth) : depth_(depth) { ++depth_; }
    ~Deeper() { --depth_; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;
    bool ok() const { return depth_ <= kMostDepth; }

   private:
    int& depth_;
  };

  bool atEnd() const { return pos_ >= text_.size(); }
  char peekChar() const { return atEnd() ? '\0' : text_[pos_]; }
  void skipBlanks() {
    while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Skips blanks even when the token does not match, but consumes nothing else then, so callers
  // can try one token after another at the same place.
  bool take(std::string_view token) {
    skipBlanks();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  static bool fail(std::string message, std::string& error) {
    error = std::move(message);
    return false;
  }
  void emit(Op op, Word value = 0) { out_.push_back({op, value}); }

  bool orExpr(std::string& error) {
    if (!andExpr(error)) return false;
    while (take("||")) {
      if (!andExpr(error)) return false;
      emit(Op::Or);
    }
    return true;
  }
  bool andExpr(std::string& error) {
    if (!comparison(error)) return false;
    while (take("&&")) {
      if (!comparison(error)) return false;
      emit(Op::And);
    }
    return true;
  }
  // Takes at most one comparison: 1 < 2 < 3 stops before the second < and parseAll refuses the
  // rest, while (1 < 2) < 3 compares 1 with 3.
  bool comparison(std::string& error) {
    if (!sum(error)) return false;
    // The order matters, as take() matches a prefix: with < ahead of <=, the text 1 <= 2 would
    // lose only its <, and the = would stand where an operand is due.
    static constexpr std::pair<std::string_view, Op> kOps[] = {
        {"==", Op::Equal}, {"!=", Op::NotEqual}, {"<=", Op::LessEqual}, {">=", Op::GreaterEqual},
        {"<", Op::Less},   {">", Op::Greater},   {"=", Op::Equal},
    };
    for (const auto& [token, op] : kOps) {
      if (take(token)) {
        if (!sum(error)) return false;
        emit(op);
        return true;
      }
    }
    return true;
  }
  // The loop groups operators of one level from the left: 10 - 3 - 2 emits 10 3 Subtract 2
  // Subtract, which gives 5 and not 9.
  bool sum(std::string& error) {
    if (!product(error)) return false;
    for (;;) {
      if (take("+")) {
        if (!product(error)) return false;
        emit(Op::Add);
      } else if (take("-")) {
        if (!product(error)) return false;
        emit(Op::Subtract);
      } else {
        return true;
      }
    }
  }
  bool product(std::string& error) {
    if (!unary(error)) return false;
    for (;;) {
      Op op;
      if (take("*")) op = Op::Multiply;
      else if (take("/")) op = Op::Divide;
      else if (take("%")) op = Op::Remainder;
      else return true;
      if (!unary(error)) return false;
      emit(op);
    }
  }
  bool unary(std::string& error) {
    const Deeper level(depth_);
    if (!level.ok()) return fail("expression nested too deeply", error);
    if (take("-")) {
      if (!unary(error)) return false;
      emit(Op::Negate);
      return true;
    }
    // A != here lacks its left operand. Without this test its ! would be taken as Not and the
    // message would start at the =; this way primary() reports it whole. The take("-") above has
    // already skipped the blanks before it.
    if (text_.substr(pos_, 2) != "!=" && take("!")) {
      if (!unary(error)) return false;
      emit(Op::Not);
      return true;
    }
    return primary(error);
  }
  bool primary(std::string& error) {
    skipBlanks();
    if (atEnd()) return fail("an operand is missing at the end", error);
    // Still the current character after the failed takes below, since the blanks are already
    // behind pos_.
    const char c = peekChar();
    if (take("(")) {
      if (!orExpr(error)) return false;
      if (!take(")")) return fail("')' is missing", error);
      return true;
    }
    if (take("[")) {
      if (!orExpr(error)) return false;
      if (!take("]")) return fail("']' is missing", error);
      emit(Op::Word);
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return number(error);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.') return name(error);
    return fail("unexpected '" + std::string(text_.substr(pos_)) + "'", error);
  }
  bool number(std::string& error) {
    const std::size_t start = pos_;
    unsigned long long value = 0;
    while (!atEnd() && std::isdigit(static_cast<unsigned char>(peekChar()))) {
      value = value * 10 + static_cast<unsigned>(peekChar() - '0');
      // Tested after each digit, so `value` is at most 4294967295 before the next multiplication
      // by ten and cannot overflow its 64 bits.
      if (value > 4294967295ull) return fail("the number " + digitsFrom(start) + " is too large", error);
      ++pos_;
    }
    if (!atEnd() && (std::isalpha(static_cast<unsigned char>(peekChar())) || peekChar() == '_'))
      return fail(enclosed('\'', digitsFrom(start), '\'') + " is not a number", error);
    // Wraps to a word like the machine's arithmetic: 4294967295 is -1.
    emit(Op::Number, static_cast<Word>(static_cast<std::uint32_t>(value)));
    return true;
  }
  // Takes letters and underscores along with the digits, so that a message quotes 12ab whole.
  std::string digitsFrom(std::size_t start) const {
    std::size_t end = start;
    while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) ++end;
    return std::string(text_.substr(start, end - start));
  }
  bool name(std::string& error) {
    const std::size_t start = pos_;
    while (!atEnd() && (std::isalnum(static_cast<unsigned char>(peekChar())) || peekChar() == '_' ||
                        peekChar() == '.'))
      ++pos_;
    const std::string_view word = text_.substr(start, pos_ - start);
    // Registers are tried first, so a label called acc, pc or sp is not reached by its name here.
    // A register is read at each evaluation, but a label becomes a fixed number now.
    if (word == "acc") emit(Op::Acc);
    else if (word == "pc") emit(Op::Pc);
    else if (word == "sp") emit(Op::Sp);
    else if (const auto address = symbols_.addressOf(word)) emit(Op::Number, *address);
    else return fail("no label '" + std::string(word) + "'", error);
    return true;
  }

  std::string_view text_;
  const ProgramSymbols& symbols_;
  std::vector<Expression::Node>& out_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

std::optional<Expression> Expression::parse(std::string_view text, const ProgramSymbols& symbols,
                                            std::string& error) {
  Expression e;
  ExpressionParser parser(text, symbols, e.program_);
  // Blank text fails here, so both searches below find a character. A partly written program is
  // dropped with `e`.
  if (!parser.parseAll(error)) return std::nullopt;
  // Trimmed, as it is shown back.
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t");
  e.text_ = std::string(text.substr(first, last - first + 1));
  return e;
}

// Needs a program made by parse(): an operand pushes one word, a unary operator replaces the top
// and a binary one turns two words into one, so exactly one is left at the end. Both sides of &&
// and || are computed before they are combined: 0 && 1 / 0 fails with the division error.
std::optional<Word> Expression::evaluate(const StateView& state, std::string& error) const {
  std::vector<Word> stack;
  stack.reserve(program_.size());
  for (const Node& node : program_) {
    if (node.op == Op::Number || node.op == Op::Acc || node.op == Op::Pc || node.op == Op::Sp) {
      stack.push_back(node.op == Op::Number ? node.value
                      : node.op == Op::Acc  ? state.acc
                      : node.op == Op::Pc   ? state.pc
                                            : state.sp);
      continue;
    }
    if (node.op == Op::Word || node.op == Op::Negate || node.op == Op::Not) {
      Word& top = stack.back();
      if (node.op == Op::Negate) {
        // A plain minus would overflow on the lowest word.
        top = wrapSubtract(0, top);
      } else if (node.op == Op::Not) {
        top = top == 0 ? 1 : 0;
      } else {
        // Tested before the cast below, which would turn a negative address into a huge index.
        if (!inMemory(top) || state.memory == nullptr) {
          error = enclosed('[', std::to_string(top), ']') + " is outside memory (0..899)";
          return std::nullopt;
        }
        top = (*state.memory)[static_cast<std::size_t>(top)];
      }
      continue;
    }
    // The right operand was pushed last and comes off first: 7 - 2 takes 2 into `b` and writes 5
    // over the 7.
    const Word b = stack.back();
    stack.pop_back();
    Word& a = stack.back();
    switch (node.op) {
      case Op::Add: a = wrapAdd(a, b); break;
      case Op::Subtract: a = wrapSubtract(a, b); break;
      case Op::Multiply: a = wrapMultiply(a, b); break;
      case Op::Divide:
      case Op::Remainder:
        if (b == 0) {
          error = "division by zero";
          return std::nullopt;
        }
        // The remainder has the sign of the left operand: -7 % 2 is -1. By -1 it is 0 for any
        // word, and is answered without dividing because the lowest word % -1 is undefined in C++.
        if (node.op == Op::Divide) a = wrapDivide(a, b);
        else a = b == -1 ? 0 : a % b;
        break;
      case Op::Equal: a = a == b; break;
      case Op::NotEqual: a = a != b; break;
      case Op::Less: a = a < b; break;
      case Op::LessEqual: a = a <= b; break;
      case Op::Greater: a = a > b; break;
      case Op::GreaterEqual: a = a >= b; break;
      case Op::And: a = a != 0 && b != 0; break;
      case Op::Or: a = a != 0 || b != 0; break;
      default: break;
    }
  }
  return stack.back();
}

}  // namespace decmach::debugger
