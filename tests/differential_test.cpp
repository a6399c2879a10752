// The interpreter against a plain reference: a straightforward machine that
// decodes every word afresh at every fetch and reads its input one character
// at a time. Random programs and a few self-modifying ones run through both;
// output, registers, memory, input conditions and the end of the run must agree.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "machine/opcode_table.h"
#include "streams/text_readers.h"
#include "tests/support/harness.h"
#include "tests/support/random_programs.h"
#include "tests/support/reference_machine.h"

namespace decmach::testing {
namespace {

void expectSameRun(const std::map<Word, Word>& words, const std::string& input,
                   std::uint64_t budget, const std::string& label) {
  SCOPED_TRACE(label);
  Reference ref(words, input);
  ref.run(budget);
  std::vector<MachineRun> runs;
  runs.push_back(runMachine(words, input, budget));
  // A run that ends by itself within the budget also runs unobserved, in the
  // session, in the interpreter and as compiled code.
  if (ref.end != RunEnd::Stopped) {
    runs.push_back(runMachine(words, input, kNoBudget));
    runs.push_back(runInterpreter(words, input));
    runs.push_back(runCompiledCode(words, input));
  }
  const char* const kinds[] = {"with a step budget", "unobserved", "interpreted", "compiled"};
  for (const MachineRun& run : runs) {
    SCOPED_TRACE(kinds[&run - runs.data()]);
    ASSERT_EQ(run.out, ref.out);
    EXPECT_EQ(run.result.end, ref.end);
    EXPECT_EQ(run.state.pc, ref.pc);
    EXPECT_EQ(run.state.acc, ref.acc);
    EXPECT_EQ(run.state.sp, ref.sp);
    EXPECT_EQ(run.inputAtEnd, ref.atEnd);
    EXPECT_EQ(run.inputFailed, ref.failed);
    EXPECT_EQ(run.ascii, ref.ascii);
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
      // A divisor no code writes is compiled as a constant; each of these
      // writes another value into it afterwards.
      {"an indirect store into a divisor between two divisions",
       {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Divide, 21)}, {2, call(Service::PrintNumber)},
        {3, instr(Opcode::LoadImmediate, 3)}, {4, instr(Opcode::StoreIndirect, 22)},
        {5, instr(Opcode::Load, 20)}, {6, instr(Opcode::Divide, 21)}, {7, call(Service::PrintNumber)},
        {8, instr(Opcode::Halt)}, {20, 1000}, {21, 10}, {22, 21}},
       "", RunEnd::Halted, 9},
      {"a store into a divisor from code compiled after the division",
       {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Divide, 21)}, {2, call(Service::PrintNumber)},
        {3, instr(Opcode::LoadImmediate, 50)}, {4, instr(Opcode::Push)}, {5, instr(Opcode::Return)},
        {51, instr(Opcode::Load, 21)}, {52, instr(Opcode::Add, 24)}, {53, instr(Opcode::Store, 21)},
        {54, instr(Opcode::Load, 25)}, {55, instr(Opcode::Subtract, 24)}, {56, instr(Opcode::Store, 25)},
        {57, instr(Opcode::JumpIfPositive, 0)}, {58, instr(Opcode::Halt)},
        {20, 1000}, {21, 10}, {24, 1}, {25, 3}},
       "", RunEnd::Halted, 59},
      {"a store into a divisor from code compiled before the division",
       {{0, instr(Opcode::Load, 21)}, {1, instr(Opcode::Add, 24)}, {2, instr(Opcode::Store, 21)},
        {3, instr(Opcode::LoadImmediate, 50)}, {4, instr(Opcode::Push)}, {5, instr(Opcode::Return)},
        {51, instr(Opcode::Load, 20)}, {52, instr(Opcode::Divide, 21)}, {53, call(Service::PrintNumber)},
        {54, instr(Opcode::Load, 25)}, {55, instr(Opcode::Subtract, 24)}, {56, instr(Opcode::Store, 25)},
        {57, instr(Opcode::JumpIfPositive, 0)}, {58, instr(Opcode::Halt)},
        {20, 1000}, {21, 9}, {24, 1}, {25, 3}},
       "", RunEnd::Halted, 59},
      {"pushes and a service call's return address over a divisor",
       {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Divide, 899)}, {2, call(Service::PrintNumber)},
        {3, instr(Opcode::LoadImmediate, 4)}, {4, instr(Opcode::Push)}, {5, instr(Opcode::Load, 20)},
        {6, instr(Opcode::Divide, 899)}, {7, call(Service::PrintNumber)}, {8, instr(Opcode::Halt)},
        {20, 1000}, {899, 10}},
       "", RunEnd::Halted, 9},
      {"ReadString over a divisor, then a division by zero",
       {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Divide, 22)}, {2, call(Service::PrintNumber)},
        {3, instr(Opcode::LoadImmediate, 21)}, {4, call(Service::ReadString)}, {5, instr(Opcode::Load, 20)},
        {6, instr(Opcode::Divide, 22)}, {7, call(Service::PrintNumber)}, {8, instr(Opcode::Divide, 23)},
        {9, instr(Opcode::Halt)}, {20, 1000}, {22, 10}, {23, 0}},
       "\nAB\n", RunEnd::Faulted, 9},
  };
  for (const auto& c : cases) {
    expectSameRun(c.words, c.input, 100'000, c.name);
    const MachineRun run = runMachine(c.words, c.input, 100'000);
    EXPECT_EQ(run.result.end, c.end) << c.name;
    EXPECT_EQ(run.state.pc, c.pc) << c.name;
  }
}

// Random programs with random console input.
TEST(Differential, RandomProgramsAgreeWithTheReference) {
  RandomPrograms random(20261220);
  for (int program = 0; program < 3000; ++program) {
    const std::map<Word, Word> words = random.program();
    const std::string input = random.input();
    // Every fourth program gets room for its loops to end, so that it also
    // runs unobserved and as compiled code.
    const int budget = program % 4 == 0 ? 5000 : random.pick(1, 400);
    expectSameRun(words, input, static_cast<std::uint64_t>(budget),
                  "random program " + std::to_string(program));
    if (::testing::Test::HasFailure()) return;
  }
}

// Budgets that end a long run anywhere. Past its first thousand steps or so a
// budgeted run counts the budget at taken jumps and goes on step by step for
// its last steps, so the budgets here end right before and after jumps, in
// the stretches between them, where the counting changes, and around the
// run's own end; the steps counted must be the reference's too.
TEST(Differential, BudgetsEndingAnywhereInALongRunAgreeWithTheReference) {
  using Words = std::map<Word, Word>;
  const Word loop[] = {instr(Opcode::Load, 20), instr(Opcode::Subtract, 21), instr(Opcode::Store, 20),
                       instr(Opcode::JumpIfPositive, 0)};
  const auto loopAt = [&](Word at, Words words) {
    for (Word i = 0; i < 4; ++i) words[at + i] = i == 3 ? instr(Opcode::JumpIfPositive, at) : loop[i];
    words[20] = words.count(20) != 0 ? words[20] : 1500;
    words[21] = 1;
    return words;
  };
  Words intoOutside = loopAt(0, {{4, instr(Opcode::Jump, 880)}});
  for (Word a = 880; a < 900; ++a) intoOutside[a] = instr(Opcode::NoOp);
  const struct {
    const char* name;
    Words words;
  } cases[] = {
      {"a loop at the bottom of memory", loopAt(0, {{4, instr(Opcode::Halt)}})},
      {"a loop at the top of memory", loopAt(890, {{0, instr(Opcode::Jump, 890)}, {894, instr(Opcode::Halt)}})},
      {"a call and a service in a loop",
       {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Call, 10)}, {2, instr(Opcode::Subtract, 21)},
        {3, instr(Opcode::Store, 20)}, {4, instr(Opcode::JumpIfPositive, 0)}, {5, instr(Opcode::Halt)},
        {10, call(Service::PrintNumber)}, {11, instr(Opcode::Return)}, {20, 400}, {21, 1}}},
      {"a run straight on into the fetch outside memory", intoOutside},
      {"a return far outside memory",
       loopAt(0, {{4, instr(Opcode::LoadImmediate, 0)}, {5, instr(Opcode::Subtract, 22)}, {6, instr(Opcode::Push)},
                  {7, instr(Opcode::Return)}, {22, 5000}})},
      {"a read after a loop", loopAt(0, {{4, instr(Opcode::ReadChar)}, {5, instr(Opcode::WriteChar)}, {6, instr(Opcode::Halt)}})},
      {"a loop that rewrites its own words",
       {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Subtract, 21)}, {2, instr(Opcode::Store, 20)},
        {3, instr(Opcode::Load, 23)}, {4, instr(Opcode::Store, 1)}, {5, instr(Opcode::Load, 20)},
        {6, instr(Opcode::JumpIfPositive, 0)}, {7, instr(Opcode::Halt)}, {20, 700}, {21, 1},
        {23, instr(Opcode::Subtract, 21)}}},
  };
  const std::string input = "x";
  for (const auto& c : cases) {
    Reference whole(c.words, input);
    std::uint64_t total = 0;
    Word late = 0;  // the address of a step near the end, for a run that stops before it
    do {
      if (total == 2000) late = whole.pc;
      whole.run(1);
      ++total;
    } while (whole.end == RunEnd::Stopped);
    ASSERT_GT(total, 2000U) << c.name;
    std::bitset<kDecodedSize> stops;
    stops.set(static_cast<std::size_t>(late));
    std::vector<std::uint64_t> budgets;
    for (const std::uint64_t from : {std::uint64_t{1}, std::uint64_t{880}, std::uint64_t{980}, total - 1020, total - 60})
      for (std::uint64_t b = from; b < from + 60; ++b) budgets.push_back(b);
    budgets.push_back(Session::kNoBudget);
    for (const std::uint64_t budget : budgets) {
      SCOPED_TRACE(std::string(c.name) + ", a budget of " + std::to_string(budget));
      Reference ref(c.words, input);
      std::uint64_t steps = 0;
      while (steps < budget && (steps == 0 || ref.end == RunEnd::Stopped)) {
        ref.run(1);
        ++steps;
      }
      // The interpreter's budgeted run, and the session's (compiled code
      // where it runs).
      std::uint64_t left = budget;
      const MachineRun interpreted = runWith(c.words, input, [&left](MachineState& state, Console& console) {
        return runInterpreted(state, console, left);
      });
      // And the interpreter stopping before the address of a late step, or
      // before a read, as the reference stops before it.
      for (const bool reads : {false, true}) {
        Reference until(c.words, input);
        std::uint64_t before = 0;
        until.end = RunEnd::Stopped;
        while (before < budget && until.end == RunEnd::Stopped) {
          const bool inside = inMemory(until.pc);
          if (inside && (reads ? isConsoleRead(until.memory[static_cast<std::size_t>(until.pc)])
                               : stops[static_cast<std::size_t>(until.pc)]))
            break;
          until.run(1);
          ++before;
        }
        std::uint64_t stopsLeft = budget;
        const StopsBefore stopsBefore{reads ? nullptr : &stops, reads};
        const MachineRun stopped = runWith(c.words, input, [&](MachineState& state, Console& console) {
          return runInterpreted(state, console, stopsLeft, stopsBefore);
        });
        SCOPED_TRACE(reads ? "stopping before reads" : "stopping before an address");
        EXPECT_EQ(budget - stopsLeft, before);
        EXPECT_EQ(stopped.result.end, until.end);
        EXPECT_EQ(stopped.state.pc, until.pc);
        EXPECT_EQ(stopped.state.acc, until.acc);
        EXPECT_EQ(stopped.state.memory, until.memory);
        EXPECT_EQ(stopped.out, until.out);
      }
      Session session(SessionInput::bytes(input), SessionOutput::memory());
      for (const auto& [address, word] : c.words) session.machine().memory[static_cast<std::size_t>(address)] = word;
      session.run(budget);
      EXPECT_EQ(budget - left, steps) << "interpreted";
      EXPECT_EQ(session.steps(), steps) << "in the session";
      for (const MachineRun& run : {interpreted, resultOf(session)}) {
        ASSERT_EQ(run.out, ref.out);
        EXPECT_EQ(run.result.end, ref.end);
        EXPECT_EQ(run.state.pc, ref.pc);
        EXPECT_EQ(run.state.acc, ref.acc);
        EXPECT_EQ(run.state.sp, ref.sp);
        EXPECT_EQ(run.state.memory, ref.memory);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Loops that compiled code keeps in registers, with every way out of them:
// faults, services, Halts, stores into their own code and indirect stores
// over the words held in registers.
TEST(Differential, RandomLoopsAgreeWithTheReference) {
  RandomPrograms random(20270102);
  for (int program = 0; program < 6000; ++program) {
    // Every other one walks a pointer through memory.
    const std::map<Word, Word> words = random.loopProgram(program % 2 == 1);
    expectSameRun(words, "", 20'000, "random loop " + std::to_string(program));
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
      const MachineRun run = runMachine(words, input, 400, chunk);
      ASSERT_EQ(run.out, ref.out);
      EXPECT_EQ(run.state.acc, ref.acc);
      EXPECT_EQ(run.inputAtEnd, ref.atEnd);
      EXPECT_EQ(run.inputFailed, ref.failed);
    }
  }
}

}  // namespace
}  // namespace decmach::testing
