// Counting a run: per word, per source line and per subroutine, against
// programs whose counts are known by construction.
#include "analysis/run_counts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analysis/line_counts.h"
#include "assembler/assembler.h"

namespace decmach::analysis {
namespace {

struct Counted {
  RunCounts counts;
  tools::DebugInfo notes;
  Stop stop = Stop::Halted;
};

// Assembles `source`, runs it to its end and counts every step.
std::unique_ptr<Counted> countRun(const std::string& source, std::uint64_t budget = Session::kNoBudget) {
  const tools::Assembly assembly = tools::assemble(source);
  EXPECT_TRUE(assembly.ok()) << tools::formatDiagnostics(assembly.errors, "t.s");
  auto result = std::make_unique<Counted>();
  result->notes = tools::debugInfoOf(assembly, "t.s");
  Session session(SessionInput::bytes(""), SessionOutput::memory());
  session.machine().memory = assembly.memory;
  CountingObserver counter(session.machine(), result->counts);
  result->stop = session.run(counter, budget);
  counter.finish();
  return result;
}

std::uint64_t lineCount(const Counted& c, std::size_t line) {
  for (const LineCount& l : countsByLine(c.counts, c.notes))
    if (l.line == line) return l.count;
  ADD_FAILURE() << "no entry for line " << line;
  return 0;
}

TEST(RunCounts, LoopOfKnownLengthCountsEachLine) {
  const auto c = countRun(
      "        LoadImmediate 7\n"
      "        Store n\n"
      "loop:   Load n\n"
      "        Subtract one\n"
      "        Store n\n"
      "        JumpIfPositive loop\n"
      "        Halt\n"
      "one:    word 1\n"
      "n:      word 0\n");
  EXPECT_EQ(c->stop, Stop::Halted);
  EXPECT_EQ(c->counts.total, 3u + 7u * 4u);
  for (std::size_t line : {1u, 2u, 7u}) EXPECT_EQ(lineCount(*c, line), 1u) << line;
  for (std::size_t line : {3u, 4u, 5u, 6u}) EXPECT_EQ(lineCount(*c, line), 7u) << line;
  EXPECT_EQ(c->counts.perAddress[2], 7u);
  // The data lines are there, never run and not code.
  const std::vector<LineCount> lines = countsByLine(c->counts, c->notes);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_FALSE(lines[7].code);
  EXPECT_EQ(lines[7].count, 0u);
  EXPECT_EQ(lines[8].first, 8);
  EXPECT_TRUE(lines[6].code);
}

TEST(RunCounts, RecursionCountsEveryCallAndItsStepsOnce) {
  // down(acc) calls itself acc times more: 5 + 1 calls, 4 steps in each
  // frame that goes deeper and 2 in the last one.
  const auto c = countRun(
      "        LoadImmediate 5\n"
      "        Call down\n"
      "        Halt\n"
      "down:   JumpIfZero done\n"
      "        Subtract one\n"
      "        Call down\n"
      "done:   Return\n"
      "one:    word 1\n");
  EXPECT_EQ(c->stop, Stop::Halted);
  EXPECT_EQ(c->counts.calls[3], 6u);
  EXPECT_EQ(c->counts.stepsInCalls[3], 5u * 4u + 2u);
  EXPECT_EQ(c->counts.total, 3u + 22u);
  EXPECT_EQ(lineCount(*c, 7), 6u);  // every frame returns
}

TEST(RunCounts, CallersIncludeTheirCallees) {
  const auto c = countRun(
      "        Call outer\n"
      "        Call outer\n"
      "        Halt\n"
      "outer:  Call inner\n"
      "        Call inner\n"
      "        Return\n"
      "inner:  NoOp\n"
      "        Return\n");
  const Word outer = 3, inner = 6;
  EXPECT_EQ(c->counts.calls[outer], 2u);
  EXPECT_EQ(c->counts.calls[inner], 4u);
  EXPECT_EQ(c->counts.stepsInCalls[inner], 4u * 2u);
  EXPECT_EQ(c->counts.stepsInCalls[outer], 2u * (3u + 2u * 2u));
  EXPECT_EQ(c->counts.total, 3u + 14u);
}

TEST(RunCounts, UnbalancedStacksAndOpenCallsEndCleanly) {
  struct Case {
    const char* name;
    const char* source;
    Word target;  // the subroutine, or -1 when none is called
    std::uint64_t calls, steps, total;
  };
  const Case cases[] = {
      // Halts inside the subroutine: its call counts up to the end.
      {"halt inside", "  Call sub\n  Halt\nsub: NoOp\n  Halt\n", 2, 1, 2, 3},
      // A Return to a pushed address (3, so on at the Halt) is no call's end.
      {"return without call", "  LoadImmediate 3\n  Push\n  Return\n  NoOp\n  Halt\n", -1, 0, 0, 4},
      // The subroutine pops its return address and jumps home: the call ends there.
      {"popped return address", "  Call sub\nback: Halt\nsub: Pop\n  Jump back\n", 2, 1, 1, 4},
      // A fetch outside memory: a step of its own, then the fault.
      {"call outside memory", "  Call 901\n", -1, 0, 0, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto c = countRun(k.source);
    EXPECT_EQ(c->counts.total, k.total);
    if (k.target >= 0) {
      EXPECT_EQ(c->counts.calls[static_cast<std::size_t>(k.target)], k.calls);
      EXPECT_EQ(c->counts.stepsInCalls[static_cast<std::size_t>(k.target)], k.steps);
    } else {
      for (std::size_t a = 0; a < kMemorySize; ++a) EXPECT_EQ(c->counts.calls[a], 0u) << a;
    }
  }
  EXPECT_EQ(countRun("  Call 901\n")->counts.outside, 1u);
}

TEST(RunCounts, BudgetStopsTheCountAndRunsAddUp) {
  const auto c = countRun("loop: Jump loop\n", 10);
  EXPECT_EQ(c->stop, Stop::BudgetUsed);
  EXPECT_EQ(c->counts.total, 10u);
  RunCounts sum = c->counts;
  sum.add(c->counts);
  EXPECT_EQ(sum.perAddress[0], 20u);
  EXPECT_EQ(sum.total, 20u);
}

}  // namespace
}  // namespace decmach::analysis
