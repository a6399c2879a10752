// The interpreter against a plain reference: a straightforward machine that
// decodes every word afresh at every fetch and reads its input one character
// at a time. Random programs and a few self-modifying ones run through both;
// output, registers, memory, input conditions and the end of the run must agree.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "machine/opcode_table.h"
#include "streams/text_readers.h"
#include "tests/support/harness.h"

namespace decmach::testing {
namespace {

// The machine as its instruction table reads, with no decoded cache and no
// buffers: one switch on word / 1000 at every fetch.
class Reference {
 public:
  Reference(const std::map<Word, Word>& words, std::string input) : input_(std::move(input)) {
    for (const auto& [address, word] : words) memory[static_cast<std::size_t>(address)] = word;
  }

  std::array<Word, kMemorySize> memory{};
  Word pc = 0;
  Word acc = 0;
  Word sp = kEmptyStack;
  std::string out;
  RunEnd end = RunEnd::Halted;
  bool atEnd = false;
  bool failed = false;

  void run(std::uint64_t budget) {
    for (std::uint64_t steps = 0;; ++steps) {
      if (steps == budget) {
        end = RunEnd::Stopped;
        return;
      }
      if (!step()) return;
    }
  }

 private:
  Word& at(Word address) { return memory[static_cast<std::size_t>(address)]; }

  // One instruction; false when the run has ended.
  bool step() {
    if (!inMemory(pc)) return fault("Bad Address");
    const Word w = at(pc);
    const Word operand = operandOf(w);
    switch (opcodeOf(w)) {
      case 0: pc = wrapAdd(pc, 1); end = RunEnd::Halted; return false;
      case 1: if (!inMemory(operand)) return fault("Bad Address"); acc = at(operand); break;
      case 2:
        if (!inMemory(operand) || !inMemory(at(operand))) return fault("Bad Address");
        acc = at(at(operand));
        break;
      case 3: acc = operand; break;
      case 4: if (!inMemory(operand)) return fault("Bad Address"); at(operand) = acc; break;
      case 5:
        if (!inMemory(operand) || !inMemory(at(operand))) return fault("Bad Address");
        at(at(operand)) = acc;
        break;
      case 6: if (!inMemory(operand)) return fault("Bad Address"); acc = wrapAdd(acc, at(operand)); break;
      case 7: if (!inMemory(operand)) return fault("Bad Address"); acc = wrapSubtract(acc, at(operand)); break;
      case 8: if (!inMemory(operand)) return fault("Bad Address"); acc = wrapMultiply(acc, at(operand)); break;
      case 9:
        if (!inMemory(operand)) return fault("Bad Address");
        if (at(operand) == 0) return fault("Divide By Zero");
        acc = at(operand) == -1 ? wrapSubtract(0, acc) : acc / at(operand);
        break;
      case 10: readChar(); break;
      case 11: ascii_ = static_cast<std::int8_t>(acc & 0xFF); out += static_cast<char>(ascii_); break;
      case 12: pc = operand - 1; break;
      case 13: if (acc > 0) pc = operand - 1; break;
      case 14: if (acc < 0) pc = operand - 1; break;
      case 15: if (acc == 0) pc = operand - 1; break;
      case 16:
        if (!inMemory(sp - 1)) return fault("Stack Overflow");
        at(--sp) = pc;
        if (operand == 900 || operand == 925 || operand == 950 || operand == 975) {
          if (!service(operand)) return fault("Bad Address");
          pc = at(sp++);
        } else {
          pc = operand - 1;
        }
        break;
      case 17: if (!inMemory(sp)) return fault("Stack Underflow"); pc = at(sp++); break;
      case 18: if (!inMemory(sp - 1)) return fault("Stack Overflow"); at(--sp) = acc; break;
      case 19: if (!inMemory(sp)) return fault("Stack Underflow"); acc = at(sp++); break;
      case 20: break;
      default: return fault("Bad Opcode");
    }
    pc = wrapAdd(pc, 1);
    return true;
  }

  bool fault(const char* name) {
    out += std::string("Fatal Error:  ") + name + " line " + std::to_string(pc) + "\n";
    pc = wrapAdd(pc, 1);
    end = RunEnd::Faulted;
    return false;
  }

  // The input, one character at a time; -1 at its end, which puts it there.
  int peek() {
    if (next_ == input_.size()) {
      atEnd = true;
      return -1;
    }
    return static_cast<unsigned char>(input_[next_]);
  }
  bool good() const { return !atEnd && !failed; }
  static bool white(int c) { return c == ' ' || (c >= 9 && c <= 13); }
  int skipWhite() {
    int c = peek();
    while (c >= 0 && white(c)) {
      ++next_;
      c = peek();
    }
    return c;
  }

  void readChar() {
    if (good()) {
      const int c = skipWhite();
      if (c >= 0) {
        ++next_;
        ascii_ = static_cast<std::int8_t>(c);
        acc = ascii_;
        return;
      }
    }
    failed = true;
    acc = ascii_;
  }

  void readNumber() {
    if (!good()) {
      failed = true;
      return;
    }
    int c = skipWhite();
    const bool negative = c == '-';
    if (c == '+' || c == '-') {
      ++next_;
      c = peek();
    }
    if (c < '0' || c > '9') {
      failed = true;
      return;
    }
    std::int64_t value = 0;
    while (c >= '0' && c <= '9') {
      if (value <= 2147483648) value = value * 10 + (c - '0');
      ++next_;
      c = peek();
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) {
      failed = true;
      return;
    }
    acc = static_cast<Word>(value);
  }

  std::string readLine() {
    std::string line;
    if (!good()) {
      failed = true;
      return line;
    }
    for (;;) {
      const int c = peek();
      if (c < 0) {
        if (line.empty()) failed = true;  // took nothing at all
        break;
      }
      if (c == '\n') {
        ++next_;
        break;
      }
      if (line.size() == 899) {
        failed = true;
        break;
      }
      line += static_cast<char>(c);
      ++next_;
    }
    return line.substr(0, line.find('\0'));
  }

  bool service(Word number) {
    switch (number) {
      case 900: out += std::to_string(acc); return true;
      case 925: {
        if (!inMemory(acc)) return false;
        Word stop = acc;
        while (inMemory(stop) && at(stop) != 0) ++stop;
        if (!inMemory(stop)) return false;
        for (Word a = acc; a < stop; ++a) {
          ascii_ = static_cast<std::int8_t>(at(a) & 0xFF);
          out += static_cast<char>(ascii_);
        }
        return true;
      }
      case 950: readNumber(); return true;
      default: {
        readLine();
        const std::string line = readLine();
        if (!inMemory(acc) || kMemorySize - acc < static_cast<Word>(line.size()) + 1) return false;
        for (std::size_t i = 0; i < line.size(); ++i)
          at(acc + static_cast<Word>(i)) = static_cast<std::int8_t>(line[i]);
        at(acc + static_cast<Word>(line.size())) = 0;
        return true;
      }
    }
  }

  std::string input_;
  std::size_t next_ = 0;
  std::int8_t ascii_ = 0;
};


void expectSameRun(const std::map<Word, Word>& words, const std::string& input,
                   std::uint64_t budget, const std::string& label) {
  SCOPED_TRACE(label);
  Reference ref(words, input);
  ref.run(budget);
  std::vector<MachineRun> runs;
  runs.push_back(runMachine(words, input, budget));
  // A run that ends by itself within the budget also runs unobserved, in
  // the interpreter and as compiled code.
  if (ref.end != RunEnd::Stopped) {
    runs.push_back(runInterpreter(words, input));
    runs.push_back(runCompiledCode(words, input));
  }
  for (const MachineRun& run : runs) {
    SCOPED_TRACE(&run == &runs[0] ? "with a step budget" : &run == &runs[1] ? "interpreted" : "compiled");
    ASSERT_EQ(run.out, ref.out);
    EXPECT_EQ(run.result.end, ref.end);
    EXPECT_EQ(run.state.pc, ref.pc);
    EXPECT_EQ(run.state.acc, ref.acc);
    EXPECT_EQ(run.state.sp, ref.sp);
    EXPECT_EQ(run.inputAtEnd, ref.atEnd);
    EXPECT_EQ(run.inputFailed, ref.failed);
    for (std::size_t a = 0; a < ref.memory.size(); ++a)
      ASSERT_EQ(run.state.memory[a], ref.memory[a]) << "address " << a;
  }
}

TEST(Differential, SelfModifyingProgramsAgreeWithTheReference) {
  const struct {
    const char* name;
    std::map<Word, Word> words;
    std::string input;
    // What the run must show besides agreeing: where it ended.
    RunEnd end;
    Word pc;
  } cases[] = {
      {"a store into the next word",
       {{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::Store, 2)}, {2, instr(Opcode::NoOp)},
        {3, instr(Opcode::Halt)}, {10, instr(Opcode::LoadImmediate, 7)}},
       "", RunEnd::Halted, 4},
      {"a store over a word that has run already",
       {{0, instr(Opcode::Call, 10)}, {1, instr(Opcode::Load, 20)}, {2, instr(Opcode::Store, 10)},
        {3, instr(Opcode::Call, 10)}, {4, 99000}, {10, instr(Opcode::Return)}, {20, 0}},
       "", RunEnd::Halted, 11},
      {"ReadString over a word that has run already",
       {{0, instr(Opcode::Call, 10)}, {1, instr(Opcode::LoadImmediate, 10)},
        {2, call(Service::ReadString)}, {3, instr(Opcode::Call, 10)}, {4, 99000},
        {10, instr(Opcode::Return)}},
       "\nA\n", RunEnd::Halted, 11},
      {"ReadString over its own return address",
       {{0, instr(Opcode::Push)}, {1, instr(Opcode::LoadImmediate, 898)},
        {2, call(Service::ReadString)}, {3, 99000}, {7, instr(Opcode::Halt)}},
       "x\n\x06\n", RunEnd::Halted, 8},
      {"pushes growing down over a loop",
       {{0, instr(Opcode::LoadImmediate, 7)}, {1, instr(Opcode::Jump, 895)},
        {895, instr(Opcode::Push)}, {896, instr(Opcode::Jump, 895)}},
       "", RunEnd::Halted, 897},
      {"calls growing down over the calling word",
       {{0, instr(Opcode::Jump, 880)}, {880, instr(Opcode::Call, 880)}}, "", RunEnd::Halted, 881},
      // Compiled code leaves before such a store, and after enough of them
      // the run goes on in the interpreter.
      {"a loop that rewrites its own Load on every pass",
       {{0, instr(Opcode::Jump, 10)}, {10, instr(Opcode::Load, 200)}, {11, instr(Opcode::Add, 100)},
        {12, instr(Opcode::Store, 100)}, {13, instr(Opcode::Load, 10)}, {14, instr(Opcode::Add, 101)},
        {15, instr(Opcode::Store, 10)}, {16, instr(Opcode::Subtract, 102)},
        {17, instr(Opcode::JumpIfNegative, 10)}, {18, instr(Opcode::Halt)}, {101, 1},
        {102, instr(Opcode::Load, 300)}, {200, 5}, {250, -7}, {299, 11}},
       "", RunEnd::Halted, 19},
      {"a store of the same value into its own word, again and again",
       {{0, instr(Opcode::Load, 1)}, {1, instr(Opcode::Store, 1)}, {2, instr(Opcode::Load, 10)},
        {3, instr(Opcode::Subtract, 11)}, {4, instr(Opcode::Store, 10)}, {5, instr(Opcode::JumpIfPositive, 0)},
        {6, instr(Opcode::Halt)}, {10, 100}, {11, 1}},
       "", RunEnd::Halted, 7},
      // The word at 50 is code only once the Return reaches it: the store
      // at 1 was compiled before, when 50 was data.
      {"a store to a fixed address compiled before the address held code",
       {{0, instr(Opcode::Load, 30)}, {1, instr(Opcode::Store, 50)}, {2, instr(Opcode::LoadImmediate, 49)},
        {3, instr(Opcode::Push)}, {4, instr(Opcode::Return)}, {30, instr(Opcode::LoadImmediate, 7)},
        {31, 3}, {32, 1}, {51, call(Service::PrintNumber)}, {52, instr(Opcode::Load, 30)},
        {53, instr(Opcode::Add, 32)}, {54, instr(Opcode::Store, 30)}, {55, instr(Opcode::Load, 31)},
        {56, instr(Opcode::Subtract, 32)}, {57, instr(Opcode::Store, 31)},
        {58, instr(Opcode::JumpIfPositive, 0)}, {59, instr(Opcode::Halt)}},
       "", RunEnd::Halted, 60},
      {"an indirect store into a word further on in the same straight line",
       {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::StoreIndirect, 21)}, {2, instr(Opcode::NoOp)},
        {3, instr(Opcode::LoadImmediate, 9)}, {4, call(Service::PrintNumber)}, {5, instr(Opcode::Halt)},
        {20, instr(Opcode::LoadImmediate, 5)}, {21, 3}},
       "", RunEnd::Halted, 6},
  };
  for (const auto& c : cases) {
    expectSameRun(c.words, c.input, 100'000, c.name);
    const MachineRun run = runMachine(c.words, c.input, 100'000);
    EXPECT_EQ(run.result.end, c.end) << c.name;
    EXPECT_EQ(run.state.pc, c.pc) << c.name;
  }
}

// Random programs over a small region of memory, so that they often store
// into their own code and meet their own stack, with random console input.
TEST(Differential, RandomProgramsAgreeWithTheReference) {
  std::mt19937 random(20261220);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const Word services[] = {900, 925, 950, 975};
  for (int program = 0; program < 3000; ++program) {
    std::map<Word, Word> words;
    const int size = pick(4, 40);
    for (Word a = 0; a < size; ++a) {
      const int kind = pick(0, 99);
      Word word;
      if (kind < 88) {
        // Calls (of the services above all) and the console come often.
        const Word opcode = pick(0, 5) == 0 ? 16 : pick(0, 9) == 0 ? pick(10, 11) : pick(1, 20);
        Word operand = pick(0, 99) < 85 ? pick(0, size + 4) : pick(860, 999);
        if (opcode == 16 && pick(0, 1) == 0) operand = services[pick(0, 3)];
        word = opcode * 1000 + operand;
      } else if (kind < 92) {
        word = pick(-999, 300);  // Halt, data and characters
      } else if (kind < 94) {
        word = pick(0, 1) ? pick(21000, 99999) : pick(-99999, -1000);  // bad opcodes
      } else {
        word = pick(0, 1) ? pick(-3, size + 3) : static_cast<Word>(random());
      }
      words[a] = word;
    }
    // Some programs start with a stack near their code.
    if (pick(0, 4) == 0) words[pick(0, size)] = instr(Opcode::Jump, 880 + pick(0, 19));
    for (int i = 0; i < 3; ++i) words[880 + pick(0, 19)] = instr(static_cast<Opcode>(pick(1, 20)), pick(0, size));

    static constexpr char kAlphabet[] = "0123456789  \n\n\t+-abc\r";
    static const char* const kTokens[] = {"-2147483648", "2147483647", "2147483648",
                                          "-2147483649", "+0", "007", "-", "\n\n"};
    std::string input;
    const int length = pick(0, 60);
    for (int i = 0; i < length; ++i) {
      if (pick(0, 15) == 0) input += kTokens[pick(0, 7)];
      else input += kAlphabet[pick(0, static_cast<int>(sizeof kAlphabet) - 2)];
    }
    if (pick(0, 19) == 0) input += std::string(static_cast<std::size_t>(pick(895, 905)), 'y') + "\n";
    if (pick(0, 19) == 0) input += std::string("9999999999") + "\n";
    if (pick(0, 9) == 0) input += '\0';
    if (pick(0, 9) == 0) input += '\xe9';

    // Every fourth program gets room for its loops to end, so that it also
    // runs as compiled code.
    const int budget = program % 4 == 0 ? 5000 : pick(1, 400);
    expectSameRun(words, input, static_cast<std::uint64_t>(budget),
                  "random program " + std::to_string(program));
    if (::testing::Test::HasFailure()) return;
  }
}

// The console reads take their input from blocks; wherever a block ends, a
// number, a character or a line must read the same.
TEST(Differential, ConsoleReadsAgreeWhateverTheBlockSize) {
  const std::map<Word, Word> words = {
      {0, call(Service::ReadNumber)}, {1, call(Service::PrintNumber)},
      {2, instr(Opcode::ReadChar)},   {3, instr(Opcode::WriteChar)},
      {4, call(Service::ReadNumber)}, {5, call(Service::PrintNumber)},
      {6, instr(Opcode::LoadImmediate, 100)}, {7, call(Service::ReadString)},
      {8, call(Service::PrintString)}, {9, instr(Opcode::Jump, 0)},
  };
  const std::string inputs[] = {
      "1 22 333 4444 55555 666666 7777777 88888888 999999999 1000000000 x\nline\n-1 +2 007\n",
      "00000000000000000000042z\nabc\n2147483647 -2147483648 2147483648\n",
      "-2147483649 12345678901234567890\n",
      "\t\n  123456789012\n\n9\n+ -\n",
      "0x1A 3.5 1,000 12abc\nlast line without a line feed",
      "99999999\n1234567\n12345678\n123456789",
  };
  for (const std::string& input : inputs) {
    Reference ref(words, input);
    ref.run(400);
    for (std::size_t chunk = 1; chunk <= 20; ++chunk) {
      SCOPED_TRACE("blocks of " + std::to_string(chunk) + " for: " + input);
      MachineState state;
      for (const auto& [address, word] : words) state.memory[static_cast<std::size_t>(address)] = word;
      StringWriter sink;
      OutputBuffer out(sink);
      MemoryReader reader(input, chunk);
      CharSource in(reader, LineEnds::Raw, &out);
      Console console(in, out);
      runProgram(state, console, 400);
      out.flush();
      ASSERT_EQ(sink.text, ref.out);
      EXPECT_EQ(state.acc, ref.acc);
      EXPECT_EQ(in.atEnd(), ref.atEnd);
      EXPECT_EQ(in.failed(), ref.failed);
    }
  }
}

}  // namespace
}  // namespace decmach::testing
