// The playground's heat map counts and its check stops.
#include <gtest/gtest.h>

#include <string>

#include "assembler/assembler.h"
#include "web/core/playground.h"

namespace decmach::web {
namespace {

struct Program {
  MemoryImage memory{};
  tools::DebugInfo notes;
};

Program assembled(const char* source) {
  const tools::Assembly a = tools::assemble(source);
  EXPECT_TRUE(a.ok()) << tools::formatDiagnostics(a.errors, "test");
  return {a.memory, tools::debugInfoOf(a, "program.s")};
}

// Reads n, then counts it down: the loop's words run n times.
constexpr const char* kCountdown =
    "        Call ReadNumber\n"
    "loop:   Subtract one\n"
    "        JumpIfPositive loop\n"
    "        Halt\n"
    "one:    word 1\n";

TEST(PlaygroundInsight, CountsAreThoseOfTheRunUpToItsStepAfterBackToo) {
  const Program p = assembled(kCountdown);
  Playground playground;
  playground.load(p.memory);
  playground.sendInput("4\n");
  EXPECT_EQ(playground.run(1000), Stop::Halted);
  std::vector<std::uint64_t> counts = playground.countsSoFar();
  ASSERT_EQ(counts.size(), 900u);
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(counts[1], 4u);
  EXPECT_EQ(counts[2], 4u);
  EXPECT_EQ(counts[3], 1u);
  EXPECT_EQ(counts[4], 0u);
  // Two steps back: the Halt and the last JumpIfPositive have not run.
  ASSERT_TRUE(playground.back());
  ASSERT_TRUE(playground.back());
  counts = playground.countsSoFar();
  EXPECT_EQ(counts[2], 3u);
  EXPECT_EQ(counts[3], 0u);
  playground.reset();
  EXPECT_EQ(playground.countsSoFar()[0], 0u);
  // Step by step, counted as it goes (the counting run goes on), the same
  // as the whole run at once; input sent on the way starts the count again.
  for (int i = 0; i < 5; ++i) {
    playground.step();
    EXPECT_EQ(playground.countsSoFar()[1], i == 0 ? 0u : (static_cast<std::uint64_t>(i) + 1) / 2) << i;
  }
  playground.sendInput("7\n");
  EXPECT_EQ(playground.countsSoFar()[1], 2u);
  EXPECT_EQ(playground.run(1000), Stop::Halted);
  EXPECT_EQ(playground.countsSoFar()[2], 4u);
}

TEST(PlaygroundInsight, AFindingStopsTheRunAndGoingOnPassesIt) {
  const Program p = assembled("        Load 60\n        Halt\n");
  Playground playground;
  playground.load(p.memory);
  playground.setChecks(true, p.notes);
  EXPECT_EQ(playground.run(1000), Stop::StoppedByObserver);
  EXPECT_TRUE(playground.checkStop());
  EXPECT_EQ(playground.steps(), 0u);
  EXPECT_EQ(playground.checkText(),
            "check read-unwritten: step 1 at 000 (program.s:1): reads 060, which no statement placed and nothing wrote "
            "yet");
  EXPECT_EQ(playground.run(1000), Stop::Halted);
  EXPECT_FALSE(playground.checkStop());
  // After a reset the finding is made again; with the checks off, never.
  playground.reset();
  EXPECT_EQ(playground.run(1000), Stop::StoppedByObserver);
  playground.setChecks(false, p.notes);
  playground.reset();
  EXPECT_EQ(playground.run(1000), Stop::Halted);
  // A new program keeps the checks on when asked again, and its checker
  // watches the new run.
  playground.setChecks(true, p.notes);
  playground.load(p.memory);
  EXPECT_EQ(playground.run(1000), Stop::StoppedByObserver);
}

}  // namespace
}  // namespace decmach::web
