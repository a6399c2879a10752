// Random programs and console input for the differential tests: programs over
// a small region of memory, so that they often store into their own code and
// meet their own stack, that call the services and use the console often.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "machine/opcode_table.h"
#include "tests/support/harness.h"

namespace decmach::testing {

class RandomPrograms {
 public:
  explicit RandomPrograms(std::uint32_t seed) : random_(seed) {}

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::mt19937& engine() { return random_; }

  std::map<Word, Word> program() {
    static constexpr Word kServices[] = {900, 925, 950, 975};
    std::map<Word, Word> words;
    const int size = pick(4, 40);
    for (Word a = 0; a < size; ++a) {
      const int kind = pick(0, 99);
      Word word;
      if (kind < 88) {
        // Calls (of the services above all) and the console come often.
        const Word opcode = pick(0, 5) == 0 ? 16 : pick(0, 9) == 0 ? pick(10, 11) : pick(1, 20);
        Word operand = pick(0, 99) < 85 ? pick(0, size + 4) : pick(860, 999);
        if (opcode == 16 && pick(0, 1) == 0) operand = kServices[pick(0, 3)];
        word = opcode * 1000 + operand;
      } else if (kind < 92) {
        word = pick(-999, 300);  // Halt, data and characters
      } else if (kind < 94) {
        word = pick(0, 1) ? pick(21000, 99999) : pick(-99999, -1000);  // bad opcodes
      } else {
        word = pick(0, 1) ? pick(-3, size + 3) : static_cast<Word>(random_());
      }
      words[a] = word;
    }
    // Some programs start with a stack near their code.
    if (pick(0, 4) == 0) words[pick(0, size)] = instr(Opcode::Jump, 880 + pick(0, 19));
    for (int i = 0; i < 3; ++i)
      words[880 + pick(0, 19)] = instr(static_cast<Opcode>(pick(1, 20)), pick(0, size));
    return words;
  }

  // A loop over a few data words, the shape compiled code keeps in
  // registers: a body of loads, stores, arithmetic, indirect accesses and
  // jumps (forward, out of the loop, back to its start), counted down by a
  // counter word, sometimes inside an outer loop, then the words printed.
  // Half the loops (all with `walk`) instead walk a pointer up to an end by a step (from 1 to
  // 2^30 + 1, or 0 or -1). Pointers lead into the data words (an indirect
  // store over a word held in a register), an array above them, the loop's
  // own code, or out of memory; divisors may be 0; stores may hit the loop's
  // code, the counter, the step or the end.
  std::map<Word, Word> loopProgram(bool walk = false) {
    constexpr Word kData = 60;      // 60..67 data, 68 and 69 pointers
    constexpr Word kCounter = 70;
    constexpr Word kOne = 71;
    constexpr Word kOuter = 72;
    constexpr Word kEnd = 73;
    constexpr Word kStep = 74;
    constexpr Word kArray = 100;
    std::map<Word, Word> words;
    const Word start = pick(0, 2);
    for (Word a = 0; a < start; ++a) words[a] = pick(0, 1) ? instr(Opcode::NoOp) : call(Service::PrintNumber);
    const bool outer = pick(0, 2) == 0;
    const Word head = outer ? start + 3 : start;  // the inner loop's first word
    if (outer) {
      words[start] = instr(Opcode::LoadImmediate, static_cast<Word>(pick(1, 6)));
      words[start + 1] = instr(Opcode::Store, kCounter);
      words[start + 2] = instr(Opcode::NoOp);
    }
    const Word length = pick(2, 16);
    const Word counted = head + length;  // the counter's four words
    const Word tail = counted + 4 + (outer ? 4 : 0);
    const auto data = [&] { return static_cast<Word>(kData + pick(0, 14)); };
    for (Word a = head; a < counted; ++a) {
      const int kind = pick(0, 99);
      Word word;
      if (kind < 50) {
        static constexpr Opcode kDirect[] = {Opcode::Load, Opcode::Store, Opcode::Add, Opcode::Subtract,
                                             Opcode::Multiply, Opcode::Load, Opcode::Store, Opcode::Add};
        word = instr(kDirect[pick(0, 7)], data());
      } else if (kind < 58) {
        word = instr(Opcode::Divide, data());
      } else if (kind < 70) {
        word = instr(pick(0, 1) ? Opcode::LoadIndirect : Opcode::StoreIndirect, 68 + pick(0, 1));
      } else if (kind < 74) {
        word = instr(Opcode::LoadImmediate, pick(0, 9));
      } else if (kind < 88) {
        static constexpr Opcode kJumps[] = {Opcode::JumpIfPositive, Opcode::JumpIfNegative, Opcode::JumpIfZero,
                                            Opcode::Jump};
        const Opcode op = kJumps[pick(0, 3)];
        // Forward within the body, back to the start, or out of the loop.
        const int where = pick(0, 5);
        Word target = where < 3 ? pick(a + 1, counted) : where < 5 ? head : tail + pick(0, 1);
        if (op == Opcode::Jump && target == head) target = counted;  // no loop without a count
        word = instr(op, target);
      } else if (kind < 92) {
        word = instr(Opcode::Store, pick(head, counted + 3));  // over the loop's own code
      } else if (kind < 94) {
        word = pick(0, 1) ? instr(Opcode::Halt) : call(Service::PrintNumber);
      } else {
        word = instr(Opcode::NoOp);
      }
      words[a] = word;
    }
    const bool walks = walk || pick(0, 1) == 0;
    if (walks) words[pick(head, counted - 2)] = instr(pick(0, 1) ? Opcode::LoadIndirect : Opcode::StoreIndirect, 68);
    if (walks) {
      // The pointer at 68 walks by the step at 74 while below the end at 73.
      words[counted - 1] = instr(Opcode::Load, 68);
      words[counted] = instr(Opcode::Add, kStep);
      words[counted + 1] = instr(Opcode::Store, 68);
      words[counted + 2] = instr(Opcode::Subtract, kEnd);
      words[counted + 3] = instr(Opcode::JumpIfNegative, head);
    } else {
      words[counted] = instr(Opcode::Load, kCounter);
      words[counted + 1] = instr(Opcode::Subtract, kOne);
      words[counted + 2] = instr(Opcode::Store, kCounter);
      words[counted + 3] = instr(Opcode::JumpIfPositive, head);
    }
    if (outer) {
      words[counted + 4] = instr(Opcode::Load, kOuter);
      words[counted + 5] = instr(Opcode::Subtract, kOne);
      words[counted + 6] = instr(Opcode::Store, kOuter);
      words[counted + 7] = instr(Opcode::JumpIfPositive, start);
    }
    for (Word k = 0; k < 3; ++k) {
      words[tail + 2 * k] = instr(Opcode::Load, data());
      words[tail + 2 * k + 1] = call(Service::PrintNumber);
    }
    words[tail + 6] = instr(Opcode::Halt);
    for (Word w = kData; w < kData + 8; ++w) words[w] = pick(0, 3) == 0 ? 0 : pick(-50, 50);
    // Pointers into the data words, an array further up, the code, or out
    // of memory.
    for (Word p = 68; p <= 69; ++p) {
      const int where = pick(0, 11);
      words[p] = where < 4   ? kData + pick(0, 14)
                 : where < 8 ? kArray + pick(0, 20)
                 : where < 10 ? pick(head, tail)
                              : (pick(0, 1) ? 900 : -1);
    }
    for (Word a = kArray; a < kArray + 40; a += pick(1, 8)) words[a] = pick(-9, 9);
    const int ends = pick(0, 9);
    words[kEnd] = ends < 6 ? words[68] + pick(-2, 30) : ends < 8 ? pick(880, 950) : pick(0, 20);
    const int steps = pick(0, 11);
    words[kStep] = steps < 8 ? pick(1, 3) : steps < 10 ? pick(-1, 0) : (pick(0, 1) ? 1 << 30 : (1 << 30) + 1);
    words[kCounter] = pick(1, 20);
    words[kOne] = 1;
    words[kOuter] = pick(1, 4);
    return words;
  }

  std::string input() {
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
    return input;
  }

 private:
  std::mt19937 random_;
};

}  // namespace decmach::testing
