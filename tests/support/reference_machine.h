// A plain reference machine for the differential test and the machine fuzz
// target: written from the instruction table, with no decoded cache, no
// buffers and a console of its own (it never calls the real console
// operations, so a fault in them shows as a difference). It reads its input
// one character at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "machine/run_program.h"
#include "machine/word.h"

namespace decmach::testing {

// The machine as its instruction table reads, with no decoded cache and no
// buffers: one switch on word / 1000 at every fetch.
class Reference {
 public:
  // Cells without a record stay 0. Addresses are used as indexes unchecked, so each key must lie
  // inside memory.
  Reference(const std::map<Word, Word>& words, std::string input) : input_(std::move(input)) {
    for (const auto& [address, word] : words) memory[static_cast<std::size_t>(address)] = word;
  }
  Reference(const std::array<Word, kMemorySize>& image, std::string input)
      : memory(image), input_(std::move(input)) {}

  std::array<Word, kMemorySize> memory{};
  Word pc = 0;
  Word acc = 0;
  Word sp = kEmptyStack;
  std::string out;
  RunEnd end = RunEnd::Halted;
  bool atEnd = false;
  bool failed = false;
  std::int8_t ascii = 0;  // the character cell

  // The budget is checked before each instruction: with 3, three may run and the run stops before
  // a fourth, while a halt or fault on the third still ends it as such. A budget of 0 runs
  // nothing.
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
        // The pointer's own cell must be in memory before the address it holds can be read and
        // checked in turn.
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
        // INT32_MIN / -1 overflows, which C++ leaves undefined, so division by -1 becomes a
        // wrapping subtraction from 0.
        acc = at(operand) == -1 ? wrapSubtract(0, acc) : acc / at(operand);
        break;
      case 10: readChar(); break;
      // Only the low byte counts, kept sign-extended: 200 leaves -56 in the cell and puts out byte
      // 200.
      case 11: ascii = static_cast<std::int8_t>(acc & 0xFF); out += static_cast<char>(ascii); break;
      // The shared step after the switch adds 1, so a jump sets one less: Jump 0 sets -1, which
      // becomes 0 before the next fetch.
      case 12: pc = operand - 1; break;
      case 13: if (acc > 0) pc = operand - 1; break;
      case 14: if (acc < 0) pc = operand - 1; break;
      case 15: if (acc == 0) pc = operand - 1; break;
      case 16:
        if (!inMemory(sp - 1)) return fault("Stack Overflow");
        // The Call's own address is pushed, not the next one; Return pops it and the shared step
        // then moves past the Call.
        at(--sp) = pc;
        if (operand == 900 || operand == 925 || operand == 950 || operand == 975) {
          if (!service(operand)) return fault("Bad Address");
          // The return address comes back from memory, not from a saved copy, because a service
          // that stores text may have written over that stack cell. A service that faults leaves
          // the cell pushed.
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
    // The message must be built before pc moves on, so that it names the instruction that failed.
    out += std::string("Fatal Error:  ") + name + " line " + std::to_string(pc) + "\n";
    pc = wrapAdd(pc, 1);
    end = RunEnd::Faulted;
    return false;
  }

  // The input, one character at a time; -1 at its end, which puts it there.
  int peek() {
    // The end is noticed on looking past the last character, not on taking it. After the number in
    // "5" the input is at its end; after the one in "5\n" it is not, as the newline is still
    // there.
    if (next_ == input_.size()) {
      atEnd = true;
      return -1;
    }
    return static_cast<unsigned char>(input_[next_]);
  }
  // Neither flag is ever cleared, so after a failed read, or once the end was seen, all later
  // reads fail.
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
        ascii = static_cast<std::int8_t>(c);
        acc = ascii;
        return;
      }
    }
    // A failed read still sets acc, to the character cell's old value, which may come from earlier
    // output as well as input.
    failed = true;
    acc = ascii;
  }

  // On failure acc keeps its value. What was taken stays taken: "-x" loses its sign and leaves "x"
  // as the next character.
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
      // Growth stops above 2147483648, so a long run of digits cannot overflow 64 bits, yet all
      // its digits are taken. The limit itself must pass, since negated it is INT32_MIN.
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
      // The newline test comes first, so a line of exactly 899 characters succeeds. A 900th
      // character sets failed and stays unread.
      if (line.size() == 899) {
        failed = true;
        break;
      }
      line += static_cast<char>(c);
      ++next_;
    }
    // The whole line is taken from the input, but what follows a zero byte is dropped.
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
          ascii = static_cast<std::int8_t>(at(a) & 0xFF);
          out += static_cast<char>(ascii);
        }
        return true;
      }
      case 950: readNumber(); return true;
      default: {
        // This drops the rest of the current line. After a number is read from "5\nabc\n", it
        // takes the lone newline and the second call returns "abc".
        readLine();
        const std::string line = readLine();
        // The check follows both reads, so input is used up even on a fault. The text needs a cell
        // more for its zero: with 900 cells and acc 897, "ab" fits and "abc" does not.
        if (!inMemory(acc) || kMemorySize - acc < static_cast<Word>(line.size()) + 1) return false;
        // Bytes from 128 up are stored negative: 0xE9 becomes -23.
        for (std::size_t i = 0; i < line.size(); ++i)
          at(acc + static_cast<Word>(i)) = static_cast<std::int8_t>(line[i]);
        at(acc + static_cast<Word>(line.size())) = 0;
        return true;
      }
    }
  }

  std::string input_;
  std::size_t next_ = 0;
};

}  // namespace decmach::testing
