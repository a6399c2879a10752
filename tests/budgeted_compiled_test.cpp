// Runs with a step budget as compiled code against the interpreter under the
// same budget: every budget on small programs, random cuts of random and long
// programs resumed piece by piece, and programs that write into their code at
// set-up or all the time.
#include <gtest/gtest.h>

#include <bitset>
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "machine/jit/run_compiled.h"
#include "tests/support/harness.h"
#include "session/session.h"
#include "tests/support/random_programs.h"

namespace decmach::testing {
namespace {

constexpr const char* kSameRun = "compilation is off here: both runs would be the interpreter's";

// One machine and its console over fixed input, run piece by piece.
class Rig {
 public:
  Rig(const std::map<Word, Word>& words, std::string input)
      : input_(std::move(input)), reader_(input_), in_(reader_, LineEnds::Raw, &out_), console_(in_, out_) {
    for (const auto& [address, word] : words) state_.memory[static_cast<std::size_t>(address)] = word;
  }
  // Runs at most `budget` steps, stopping before what `stops` names;
  // returns the steps run.
  std::uint64_t interpret(std::uint64_t budget, const StopsBefore& stops = {}) { return piece(budget, nullptr, stops); }
  std::uint64_t compiled(std::uint64_t budget, CompiledRuns& runs, const StopsBefore& stops = {}) {
    return piece(budget, &runs, stops);
  }
  // At most `budget` steps, perhaps fewer where a straight line does not fit.
  std::uint64_t upTo(std::uint64_t budget, CompiledRuns& runs) {
    std::uint64_t left = budget;
    last_ = runs.runUpTo(state_, console_, left);
    return budget - left;
  }

  bool over() const { return last_.end != RunEnd::Stopped; }

  friend void expectSame(Rig& compiled, Rig& interpreted) {
    compiled.out_.flush();
    interpreted.out_.flush();
    ASSERT_EQ(compiled.sink_.text, interpreted.sink_.text);
    EXPECT_EQ(compiled.last_.end, interpreted.last_.end);
    if (interpreted.last_.end == RunEnd::Faulted) {
      EXPECT_EQ(compiled.last_.fault, interpreted.last_.fault);
    }
    EXPECT_EQ(compiled.state_.pc, interpreted.state_.pc);
    EXPECT_EQ(compiled.state_.acc, interpreted.state_.acc);
    EXPECT_EQ(compiled.state_.sp, interpreted.state_.sp);
    EXPECT_EQ(compiled.state_.memory, interpreted.state_.memory);
    EXPECT_EQ(compiled.in_.atEnd(), interpreted.in_.atEnd());
    EXPECT_EQ(compiled.console_.ascii, interpreted.console_.ascii);
  }

 private:
  std::uint64_t piece(std::uint64_t budget, CompiledRuns* runs, const StopsBefore& stops) {
    std::uint64_t left = budget;
    if (runs != nullptr) last_ = runs->run(state_, console_, left, stops);
    else last_ = runInterpreted(state_, console_, left, stops);
    return budget - left;
  }

  std::string input_;
  StringWriter sink_;
  OutputBuffer out_{sink_};
  MemoryReader reader_;
  CharSource in_;
  Console console_;
  MachineState state_;
  RunResult last_{RunEnd::Stopped, Fault::BadOpcode};  // nothing run yet
};

// The steps the interpreter takes to the end of the run (at most `most`).
std::uint64_t stepsToEnd(const std::map<Word, Word>& words, const std::string& input, std::uint64_t most) {
  Rig rig(words, input);
  return rig.interpret(most);
}

// Runs both engines over the same pieces, comparing after each. Every
// fourth piece is a compiled run that may end early (runUpTo), which the
// interpreter then runs as many steps as it ran.
void expectSamePieces(const std::map<Word, Word>& words, const std::string& input, std::mt19937& random,
                      std::uint64_t longest, std::uint64_t most) {
  Rig compiled(words, input);
  Rig interpreted(words, input);
  CompiledRuns runs;
  std::uint64_t total = 0;
  while (total < most) {
    // Now and then a piece of no steps at all.
    const std::uint64_t budget = random() % 8 == 0 ? 0 : 1 + random() % longest;
    const bool early = random() % 4 == 0;
    const std::uint64_t ran = early ? compiled.upTo(budget, runs) : compiled.compiled(budget, runs);
    ASSERT_LE(ran, budget);
    ASSERT_EQ(ran, interpreted.interpret(early ? ran : budget)) << "after " << total << " steps, a piece of " << budget;
    expectSame(compiled, interpreted);
    if (::testing::Test::HasFailure()) FAIL() << "after " << total << " steps, a piece of " << budget;
    total += ran;
    if (interpreted.over()) break;
  }
}

using Words = std::map<Word, Word>;

// A count down from `n`: four instructions a pass, a taken jump at its end.
Words countDown(Word n) {
  return {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Subtract, 21)}, {2, instr(Opcode::Store, 20)},
          {3, instr(Opcode::JumpIfPositive, 0)}, {4, instr(Opcode::Halt)}, {20, n}, {21, 1}};
}

const struct {
  const char* name;
  Words words;
  std::string input;
} kSmall[] = {
    {"a loop whose jump falls through at the end", countDown(5), ""},
    {"a subroutine called twice, services and output",
     {{0, instr(Opcode::Call, 10)}, {1, instr(Opcode::Call, 10)}, {2, instr(Opcode::LoadImmediate, 30)},
      {3, call(Service::PrintString)}, {4, instr(Opcode::Halt)}, {10, call(Service::ReadNumber)},
      {11, call(Service::PrintNumber)}, {12, instr(Opcode::ReadChar)}, {13, instr(Opcode::WriteChar)},
      {14, instr(Opcode::Return)}, {30, 'o'}, {31, 'k'}},
     "12 x-7 y"},
    {"a long straight line, then a fault",
     {{0, instr(Opcode::NoOp)}, {1, instr(Opcode::LoadImmediate, 5)}, {2, instr(Opcode::Add, 40)},
      {3, instr(Opcode::Push)}, {4, instr(Opcode::Pop)}, {5, instr(Opcode::Multiply, 40)}, {6, instr(Opcode::NoOp)},
      {7, instr(Opcode::Divide, 41)}, {40, 3}, {41, 0}},
     ""},
    {"stores into the code ahead, ReadString over code",
     {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Store, 3)}, {2, instr(Opcode::NoOp)}, {3, instr(Opcode::Halt)},
      {4, call(Service::ReadString)}, {5, instr(Opcode::Jump, 6)}, {6, instr(Opcode::Jump, 0)},
      {20, instr(Opcode::LoadImmediate, 6)}},
     "\n\x01\x0c\n"},
    {"a return far past memory", {{0, instr(Opcode::LoadImmediate, 950)}, {1, instr(Opcode::Push)},
                                  {2, instr(Opcode::Return)}}, ""},
    {"a jump out of memory", {{0, instr(Opcode::NoOp)}, {1, instr(Opcode::Jump, 990)}}, ""},
    {"a Halt at the end of a straight line", {{0, instr(Opcode::NoOp)}, {1, instr(Opcode::NoOp)}}, ""},
    {"a loop that rewrites its own Load on every pass",
     {{0, instr(Opcode::Jump, 10)}, {10, instr(Opcode::Load, 200)}, {11, instr(Opcode::Add, 100)},
      {12, instr(Opcode::Store, 100)}, {13, instr(Opcode::Load, 10)}, {14, instr(Opcode::Add, 101)},
      {15, instr(Opcode::Store, 10)}, {16, instr(Opcode::Subtract, 102)}, {17, instr(Opcode::JumpIfNegative, 10)},
      {18, instr(Opcode::Halt)}, {101, 1}, {102, instr(Opcode::Load, 210)}, {200, 5}, {205, -7}, {209, 11}},
     ""},
    {"pushes growing down over the loop that pushes",
     {{0, instr(Opcode::LoadImmediate, 7)}, {1, instr(Opcode::Jump, 895)}, {895, instr(Opcode::Push)},
      {896, instr(Opcode::Jump, 895)}},
     ""},
    {"a store into code that is compiled only later, reached through a Return",
     {{0, instr(Opcode::Load, 30)}, {1, instr(Opcode::Store, 50)}, {2, instr(Opcode::LoadImmediate, 49)},
      {3, instr(Opcode::Push)}, {4, instr(Opcode::Return)}, {30, instr(Opcode::LoadImmediate, 7)}, {31, 3}, {32, 1},
      {51, call(Service::PrintNumber)}, {52, instr(Opcode::Load, 30)}, {53, instr(Opcode::Add, 32)},
      {54, instr(Opcode::Store, 30)}, {55, instr(Opcode::Load, 31)}, {56, instr(Opcode::Subtract, 32)},
      {57, instr(Opcode::Store, 31)}, {58, instr(Opcode::JumpIfPositive, 0)}, {59, instr(Opcode::Halt)}},
     ""},
};

TEST(BudgetedCompiledRuns, StopWhereTheInterpreterStopsForEveryBudget) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  for (const auto& c : kSmall) {
    const std::uint64_t end = stepsToEnd(c.words, c.input, 100'000);
    ASSERT_LT(end, 100'000u) << c.name;
    for (std::uint64_t budget = 0; budget <= end + 3; ++budget) {
      SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget));
      Rig compiled(c.words, c.input);
      Rig interpreted(c.words, c.input);
      CompiledRuns runs;
      EXPECT_EQ(compiled.compiled(budget, runs), interpreted.interpret(budget));
      expectSame(compiled, interpreted);
      // Going on from the stop, the rest of the run is the same too.
      EXPECT_EQ(compiled.compiled(end + 3, runs), interpreted.interpret(end + 3));
      expectSame(compiled, interpreted);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(BudgetedCompiledRuns, RandomProgramsCutAtRandomGoOnExactly) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  RandomPrograms programs(20270102);
  std::mt19937 random(7);
  for (int program = 0; program < 1500; ++program) {
    SCOPED_TRACE("random program " + std::to_string(program));
    expectSamePieces(programs.program(), programs.input(), random, 1 + random() % 60, 3000);
    if (::testing::Test::HasFailure()) return;
  }
}

// Loops whose words compiled code keeps in registers: a budget's stop
// inside one finds memory and acc as the interpreter leaves them.
TEST(BudgetedCompiledRuns, RandomLoopsCutAtRandomGoOnExactly) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  RandomPrograms programs(20270103);
  std::mt19937 random(13);
  for (int program = 0; program < 1500; ++program) {
    SCOPED_TRACE("random loop " + std::to_string(program));
    expectSamePieces(programs.loopProgram(), "", random, 1 + random() % 60, 3000);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(BudgetedCompiledRuns, LongRunsCutAtRandomGoOnExactly) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  std::mt19937 random(11);
  // A sieve-like pass over a table through pointers, and nested calls.
  const Words pointers = {
      {0, instr(Opcode::LoadImmediate, 100)}, {1, instr(Opcode::Store, 60)}, {2, instr(Opcode::Load, 60)},
      {3, instr(Opcode::StoreIndirect, 60)}, {4, instr(Opcode::Add, 61)}, {5, instr(Opcode::Store, 60)},
      {6, instr(Opcode::Subtract, 62)}, {7, instr(Opcode::JumpIfNegative, 2)}, {8, instr(Opcode::Load, 63)},
      {9, instr(Opcode::Subtract, 61)}, {10, instr(Opcode::Store, 63)}, {11, instr(Opcode::JumpIfPositive, 0)},
      {12, instr(Opcode::Call, 30)}, {13, instr(Opcode::Halt)}, {30, instr(Opcode::Call, 40)},
      {31, instr(Opcode::Return)}, {40, call(Service::PrintNumber)}, {41, instr(Opcode::Return)},
      {61, 1}, {62, 800}, {63, 300}};
  for (const Words& words : {countDown(200'000), pointers}) {
    for (const std::uint64_t longest : {7u, 1000u, 100'000u}) {
      SCOPED_TRACE("pieces up to " + std::to_string(longest));
      expectSamePieces(words, "", random, longest, 2'000'000);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Runs stopped before breakpoints and console reads: random programs, loops
// whose words are held in registers, sets of addresses (past memory too)
// with or without the reads, changed now and then; a piece that stopped
// goes on with one step without them, as a debugger passes the breakpoint
// it stands on, or a session the read whose input is there.
TEST(BudgetedCompiledRuns, StopBeforeBreakpointsWhereTheInterpreterStops) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  RandomPrograms programs(20270103);
  std::mt19937 random(13);
  for (int program = 0; program < 1500; ++program) {
    SCOPED_TRACE("program " + std::to_string(program));
    const Words words = program % 3 == 0   ? countDown(30 + program)
                        : program % 3 == 1 ? programs.loopProgram()
                                           : programs.program();
    const std::string input = programs.input();
    Rig compiled(words, input);
    Rig interpreted(words, input);
    CompiledRuns runs;
    std::bitset<kDecodedSize> addresses;
    StopsBefore stops{&addresses, false};
    std::uint64_t total = 0;
    bool atStop = false;
    for (int piece = 0; piece < 40 && !interpreted.over(); ++piece) {
      if (piece % 8 == 0) {
        addresses.reset();
        for (auto n = random() % 4; n-- > 0;) addresses.set(random() % 8 == 0 ? 880 + random() % 120 : random() % 24);
        stops.reads = random() % 2 == 0;
      }
      const std::uint64_t budget = atStop ? 1 : random() % 10 == 0 ? 0 : 1 + random() % 200;
      const StopsBefore table = atStop ? StopsBefore{} : stops;
      const std::uint64_t ran = compiled.compiled(budget, runs, table);
      ASSERT_EQ(ran, interpreted.interpret(budget, table)) << "after " << total << " steps";
      expectSame(compiled, interpreted);
      if (::testing::Test::HasFailure()) FAIL() << "after " << total << " steps";
      atStop = !atStop && ran < budget && !interpreted.over();
      total += ran;
    }
  }
}

// A session's budget runs (compiled code) against the same runs through an
// observer that lets every step run (the interpreter's loop, which asks
// before each step whether a read must wait): over a queue fed a few bytes
// at a time and closed at the end, with and without breakpoints, the stops,
// their reasons, the steps and the state agree after every run.
TEST(BudgetedCompiledRuns, SessionRunsOverAnOpenQueueStopWhereObservedOnesStop) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  struct LetsAll : RunObserver {
    const std::bitset<kDecodedSize>* breakpoints = nullptr;
    bool passFirst = false;
    bool beforeStep(Word pc) override {
      const auto a = static_cast<std::uint32_t>(pc);
      const bool pass = passFirst;
      passFirst = false;
      return pass || breakpoints == nullptr || !(a < kDecodedSize && (*breakpoints)[a]);
    }
    void afterStep(Word, Word, Word) override {}
  };
  RandomPrograms programs(20270104);
  std::mt19937 random(17);
  for (int program = 0; program < 1500; ++program) {
    SCOPED_TRACE("program " + std::to_string(program));
    const Words words = programs.program();
    const std::string input = programs.input();
    Session compiled(SessionInput::queue(), SessionOutput::memory());
    Session observed(SessionInput::queue(), SessionOutput::memory());
    for (Session* s : {&compiled, &observed}) {
      for (const auto& [address, word] : words) s->machine().memory[static_cast<std::size_t>(address)] = word;
    }
    std::bitset<kDecodedSize> breakpoints;
    if (random() % 2 == 0) breakpoints.set(random() % 24);
    std::size_t fed = 0;
    bool pass = false;
    for (int piece = 0; piece < 60 && !observed.over(); ++piece) {
      const std::uint64_t budget = 1 + random() % 150;
      LetsAll all;
      Stop got, want;
      if (breakpoints.any()) {
        got = compiled.run(breakpoints, pass, budget);
        all.breakpoints = &breakpoints;
        all.passFirst = pass;
        want = observed.run(all, budget);
      } else {
        got = compiled.run(budget);
        want = observed.run(all, budget);
      }
      ASSERT_EQ(got, want) << "piece " << piece;
      ASSERT_EQ(compiled.steps(), observed.steps());
      compiled.flush();
      observed.flush();
      EXPECT_EQ(compiled.memoryOutput().text(), observed.memoryOutput().text());
      EXPECT_EQ(compiled.machine().pc, observed.machine().pc);
      EXPECT_EQ(compiled.machine().acc, observed.machine().acc);
      EXPECT_EQ(compiled.machine().sp, observed.machine().sp);
      EXPECT_EQ(compiled.machine().memory, observed.machine().memory);
      if (::testing::Test::HasFailure()) FAIL() << "piece " << piece;
      pass = want == Stop::StoppedByObserver;
      if (want == Stop::WaitingForInput || random() % 4 == 0) {
        // A few more bytes, or the end of the input.
        const std::size_t more = std::min<std::size_t>(input.size() - fed, random() % 6);
        const bool close = fed + more == input.size() && random() % 2 == 0;
        for (Session* s : {&compiled, &observed}) {
          s->inputQueue().feed(std::string_view(input).substr(fed, more));
          if (close) s->inputQueue().close();
        }
        fed += more;
      }
    }
  }
}

// Compiled code writes memory without the interpreter's decoded table: a
// word the interpreter ran as a NoOp, overwritten by compiled code with a
// ReadChar, is a read that waits where the budget ends before it.
TEST(BudgetedCompiledRuns, AReadWrittenByCompiledCodeWaits) {
  const Words words = {{0, instr(Opcode::Jump, 20)},        {20, instr(Opcode::NoOp)},
                       {21, instr(Opcode::Jump, 1)},        {1, instr(Opcode::LoadImmediate, 19)},
                       {2, instr(Opcode::Push)},            {3, instr(Opcode::Load, 10)},
                       {4, instr(Opcode::Store, 20)},       {5, instr(Opcode::Return)},
                       {10, instr(Opcode::ReadChar)}};
  Session session(SessionInput::queue(), SessionOutput::memory());
  for (const auto& [address, word] : words) session.machine().memory[static_cast<std::size_t>(address)] = word;
  struct Every : RunObserver {
    bool beforeStep(Word) override { return true; }
    void afterStep(Word, Word, Word) override {}
  } every;
  ASSERT_EQ(session.run(every, 3), Stop::BudgetUsed);  // the interpreter runs 20 as a NoOp
  EXPECT_EQ(session.run(5), Stop::WaitingForInput);
  EXPECT_EQ(session.machine().pc, 20);
  EXPECT_EQ(session.steps(), 8u);
}

// Set-up that writes `patches` words of code that has been compiled (each a
// trip to the interpreter and the code forgotten), then a count down of
// `passes` four-step passes through the patched words.
Words patchThenCompute(Word patches, Word passes) {
  const Word first = 100;
  Words words = {
      {0, instr(Opcode::LoadImmediate, first)}, {1, instr(Opcode::Store, 40)}, {2, instr(Opcode::Load, 41)},
      {3, instr(Opcode::StoreIndirect, 40)}, {4, instr(Opcode::Load, 40)}, {5, instr(Opcode::Add, 42)},
      {6, instr(Opcode::Store, 40)}, {7, instr(Opcode::Subtract, 43)}, {8, instr(Opcode::JumpIfNegative, 2)},
      {9, instr(Opcode::Jump, first)}, {41, instr(Opcode::NoOp)}, {42, 1}, {43, first + patches}, {44, passes}};
  for (Word a = first; a < first + patches; ++a) words[a] = instr(Opcode::LoadImmediate, 7);
  const Word loop = first + patches;
  words[loop] = instr(Opcode::Load, 44);
  words[loop + 1] = instr(Opcode::Subtract, 42);
  words[loop + 2] = instr(Opcode::Store, 44);
  words[loop + 3] = instr(Opcode::JumpIfPositive, loop);
  words[loop + 4] = call(Service::PrintNumber);
  words[loop + 5] = instr(Opcode::Halt);
  return words;
}

// A loop that writes another value into a word of its own code on every
// pass (13 steps a pass).
Words rewriteEveryPass(Word passes) {
  return {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::Store, 22)}, {2, instr(Opcode::Load, 21)},
          {3, instr(Opcode::Store, 20)}, {4, instr(Opcode::Load, 22)}, {5, instr(Opcode::Store, 21)},
          {6, instr(Opcode::Store, 8)}, {7, instr(Opcode::NoOp)}, {8, instr(Opcode::NoOp, 3)},
          {9, instr(Opcode::Load, 23)}, {10, instr(Opcode::Subtract, 24)}, {11, instr(Opcode::Store, 23)},
          {12, instr(Opcode::JumpIfPositive, 0)}, {13, instr(Opcode::Halt)},
          {20, instr(Opcode::NoOp, 1)}, {21, instr(Opcode::NoOp, 2)}, {23, passes}, {24, 1}};
}

// Whether a program that writes into its code runs compiled is decided by
// how often it does so lately, not by how often it ever did: both with a
// budget and without one.
TEST(BudgetedCompiledRuns, RewritesSendARunToTheInterpreterOnlyWhileTheyLast) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  const struct {
    const char* name;
    Words words;
    std::size_t windows;       // windows interpreted for the rewrites
    std::uint64_t interpreted; // steps interpreted at most
  } cases[] = {
      {"33 patches at set-up: each one instruction in the interpreter", patchThenCompute(33, 2'000'000), 0, 33},
      {"300 patches at set-up: one window in the interpreter", patchThenCompute(300, 2'000'000), 1,
       CompiledRuns::kWindowSteps + 300},
  };
  for (const auto& c : cases) {
    for (const bool budgeted : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (budgeted ? ", with a budget" : ", without a budget"));
      const MachineRun interpreted = runInterpreter(c.words);
      const MachineRun compiled = runWith(c.words, "", [&](MachineState& state, Console& console) {
        CompiledRuns runs;
        std::uint64_t left = Session::kNoBudget;
        const RunResult result = budgeted ? runs.run(state, console, left) : runs.run(state, console);
        EXPECT_EQ(runs.interpretedWindows(), c.windows);
        EXPECT_LE(runs.interpretedSteps(), c.interpreted);
        EXPECT_GE(runs.interpretedSteps(), 33u);
        return result;
      });
      EXPECT_EQ(compiled.out, interpreted.out);
      EXPECT_EQ(compiled.state.memory, interpreted.state.memory);
      EXPECT_EQ(compiled.state.pc, interpreted.state.pc);
    }
  }
  // 400 000 passes, 5.2 million steps: nearly all of them interpreted.
  const Words words = rewriteEveryPass(400'000);
  const MachineRun interpreted = runInterpreter(words);
  for (const bool budgeted : {true, false}) {
    SCOPED_TRACE(budgeted ? "rewriting on every pass, with a budget" : "rewriting on every pass, without a budget");
    const MachineRun compiled = runWith(words, "", [&](MachineState& state, Console& console) {
      CompiledRuns runs;
      std::uint64_t left = Session::kNoBudget;
      const RunResult result = budgeted ? runs.run(state, console, left) : runs.run(state, console);
      if (budgeted) {
        EXPECT_EQ(Session::kNoBudget - left, 13u * 400'000 + 1);
      }
      EXPECT_GE(runs.interpretedWindows(), 2u);
      EXPECT_GT(runs.interpretedSteps(), 4'000'000u);
      return result;
    });
    EXPECT_EQ(compiled.state.memory, interpreted.state.memory);
    EXPECT_EQ(compiled.state.pc, interpreted.state.pc);
    EXPECT_EQ(compiled.result.end, RunEnd::Halted);
  }
}

}  // namespace
}  // namespace decmach::testing
