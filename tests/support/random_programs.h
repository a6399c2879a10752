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
