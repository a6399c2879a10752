// A run cut into pieces: random step budgets, observers that stop it, input
// that arrives in random chunks between the pieces, and going back to an
// earlier point and running again. Each must end exactly as one run over
// blocking input does: the same output bytes, memory, registers, console
// state and ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "session/session.h"
#include "tests/support/harness.h"
#include "tests/support/random_programs.h"
#include "tests/support/reference_machine.h"

namespace decmach::testing {
namespace {

// Stops the run before a chosen number of further steps.
class StopAfter : public RunObserver {
 public:
  explicit StopAfter(std::uint64_t steps) : left_(steps) {}
  bool beforeStep(Word) override {
    if (left_ == 0) return false;
    --left_;
    return true;
  }
  void afterStep(Word, Word, Word) override {}

 private:
  std::uint64_t left_;
};

struct Ending {
  MachineRun run;
  Stop stop;
};

Ending wholeRun(const std::map<Word, Word>& words, const std::string& input, std::uint64_t budget) {
  Session session(SessionInput::bytes(input), SessionOutput::memory());
  for (const auto& [address, word] : words) session.machine().memory[static_cast<std::size_t>(address)] = word;
  const Stop stop = session.run(budget);
  return {resultOf(session), stop};
}

// The same run in pieces over a queue fed in random chunks; a piece that
// waits for input gets the next chunk (or the end of input).
Ending piecewiseRun(RandomPrograms& random, const std::map<Word, Word>& words,
                    const std::string& input, std::uint64_t budget, bool endsByItself) {
  Session session(SessionInput::queue(), SessionOutput::memory());
  for (const auto& [address, word] : words) session.machine().memory[static_cast<std::size_t>(address)] = word;
  std::size_t fed = 0;
  const auto feedSome = [&] {
    if (fed == input.size()) {
      session.inputQueue().close();
      return;
    }
    const std::size_t n = std::min(input.size() - fed, static_cast<std::size_t>(random.pick(0, 12)));
    session.inputQueue().feed(std::string_view(input).substr(fed, n));
    fed += n;
  };
  std::optional<SessionSnapshot> back;
  Stop stop = Stop::BudgetUsed;
  for (int pieces = 0; pieces < 100000; ++pieces) {
    const std::uint64_t left = budget - session.steps();
    if (left == 0 && !session.over()) break;
    if (random.pick(0, 3) == 0) feedSome();  // input may come before it is needed
    // Now and then go back to an earlier point, as a debugger does.
    if (!back && random.pick(0, 9) == 0) back = session.snapshot();
    const int how = random.pick(0, 9);
    const auto piece = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(random.pick(1, 30)));
    if (how == 0 && endsByItself) {
      stop = session.run();
    } else if (how <= 2) {
      StopAfter observer(piece);
      stop = session.run(observer, left);
    } else {
      stop = session.run(piece);
    }
    if (back && random.pick(0, 2) == 0) {
      session.restore(*back);
      back.reset();
      stop = session.lastStop();
      continue;
    }
    if (stop == Stop::WaitingForInput) feedSome();
    if (session.over()) break;
  }
  EXPECT_LE(session.steps(), budget);
  return {resultOf(session), stop};
}

void expectSame(const Ending& got, const Ending& want) {
  ASSERT_EQ(got.run.out, want.run.out);
  EXPECT_EQ(got.stop == Stop::Halted || got.stop == Stop::Faulted ? got.stop : Stop::BudgetUsed,
            want.stop);
  EXPECT_EQ(got.run.result.end, want.run.result.end);
  if (want.run.result.end == RunEnd::Faulted) {
    EXPECT_EQ(got.run.result.fault, want.run.result.fault);
  }
  EXPECT_EQ(got.run.state.pc, want.run.state.pc);
  EXPECT_EQ(got.run.state.acc, want.run.state.acc);
  EXPECT_EQ(got.run.state.sp, want.run.state.sp);
  EXPECT_EQ(got.run.state.memory, want.run.state.memory);
  EXPECT_EQ(got.run.ascii, want.run.ascii);
  EXPECT_EQ(got.run.inputAtEnd, want.run.inputAtEnd);
  EXPECT_EQ(got.run.inputFailed, want.run.inputFailed);
}

TEST(ResumableRun, PiecesOverInputInChunksEndAsOneBlockingRun) {
  RandomPrograms random(20261221);
  for (int program = 0; program < 3000; ++program) {
    SCOPED_TRACE("random program " + std::to_string(program));
    const std::map<Word, Word> words = random.program();
    const std::string input = random.input();
    const auto budget = static_cast<std::uint64_t>(random.pick(1, 400));
    const Ending want = wholeRun(words, input, budget);
    const bool endsByItself = want.stop != Stop::BudgetUsed;
    expectSame(piecewiseRun(random, words, input, budget, endsByItself), want);
    if (::testing::Test::HasFailure()) return;
  }
}

// Words written directly between the pieces, as the loader and the
// debugger's changes by hand write them, code that has run already above all:
// the next piece runs the words as they are now, never the decoding the
// interpreter kept of the words before.
TEST(ResumableRun, WordsWrittenBetweenPiecesRunAsWritten) {
  {
    Session session(SessionInput::bytes(""), SessionOutput::memory());
    session.machine().memory[0] = instr(Opcode::LoadImmediate, 7);
    session.machine().memory[1] = instr(Opcode::Jump, 0);
    ASSERT_EQ(session.run(2), Stop::BudgetUsed);
    session.machine().memory[0] = instr(Opcode::LoadImmediate, 9);
    ASSERT_EQ(session.run(1), Stop::BudgetUsed);
    EXPECT_EQ(session.machine().acc, 9);
    session.machine().memory[1] = instr(Opcode::Halt);
    EXPECT_EQ(session.run(5), Stop::Halted);
    EXPECT_EQ(session.machine().pc, 2);
  }
  RandomPrograms random(20270102);
  for (int program = 0; program < 2000; ++program) {
    SCOPED_TRACE("random program " + std::to_string(program));
    const std::map<Word, Word> words = random.program();
    const std::map<Word, Word> more = random.program();  // words to write
    const std::string input = random.input();
    Reference ref(words, input);
    Session session(SessionInput::bytes(input), SessionOutput::memory());
    for (const auto& [address, word] : words) session.machine().memory[static_cast<std::size_t>(address)] = word;
    const auto size = static_cast<int>(words.rbegin()->first);
    for (int piece = 0; piece < 40; ++piece) {
      const auto budget = static_cast<std::uint64_t>(random.pick(1, 30));
      session.run(budget);
      ref.run(budget);
      if (ref.end != RunEnd::Stopped || session.over()) break;
      for (int n = random.pick(0, 2); n > 0; --n) {
        const Word address = random.pick(0, 2) == 0 ? ref.pc : random.pick(0, size);
        const auto it = more.find(random.pick(0, static_cast<int>(more.rbegin()->first)));
        const Word word = it != more.end() ? it->second : random.pick(-999, 20999);
        if (!inMemory(address)) continue;
        session.machine().memory[static_cast<std::size_t>(address)] = word;
        ref.memory[static_cast<std::size_t>(address)] = word;
      }
    }
    const MachineRun got = resultOf(session);
    ASSERT_EQ(got.out, ref.out);
    EXPECT_EQ(got.result.end, ref.end);
    EXPECT_EQ(got.state.pc, ref.pc);
    EXPECT_EQ(got.state.acc, ref.acc);
    EXPECT_EQ(got.state.sp, ref.sp);
    EXPECT_EQ(got.state.memory, ref.memory);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace decmach::testing
