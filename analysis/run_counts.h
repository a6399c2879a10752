// Counting a run as it goes: how often each word ran, and for each subroutine
// (the target of a Call) how often it was called and how many steps its calls
// took, its callees' steps included. An observer of the session's run: the
// counts cost only the runs that ask for them.
//
//   RunCounts counts;
//   CountingObserver counter(session.machine(), counts);
//   session.run(counter, budget);
//   counter.finish();
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine_state.h"
#include "session/session.h"

namespace decmach::analysis {

struct RunCounts {
  std::array<std::uint64_t, kMemorySize> perAddress{};  // steps that ran the word at each address
  std::uint64_t outside = 0;  // fetches from outside memory (each faults)
  std::uint64_t total = 0;    // every step
  // Per subroutine address: the Calls that reached it and the steps taken
  // from its first instruction to its Return, callees included. A recursive
  // subroutine's steps are counted once, over its outermost call; a call
  // still open when the run ended counts up to the end.
  std::array<std::uint64_t, kMemorySize> calls{};
  std::array<std::uint64_t, kMemorySize> stepsInCalls{};

  // Adds another run's counts (a test suite's cases).
  void add(const RunCounts& other);
};

// Counts every step of a run into `counts`, which may already hold other
// runs' counts. finish() closes the calls still open when the run stops.
class CountingObserver final : public RunObserver {
 public:
  CountingObserver(const MachineState& machine, RunCounts& counts) : machine_(machine), counts_(counts), sp_(machine.sp) {}

  bool beforeStep(Word pc) override {
    if (inMemory(pc)) [[likely]] {
      ++counts_.perAddress[static_cast<std::size_t>(pc)];
      word_ = machine_.memory[static_cast<std::size_t>(pc)];
    } else {
      ++counts_.outside;
      word_ = 0;
    }
    ++counts_.total;
    return true;
  }
  void afterStep(Word, Word, Word sp) override {
    // Only Call, Return, Push and Pop move the stack.
    if (sp != sp_) [[unlikely]] stackMoved(sp);
  }
  void finish();

 private:
  struct Frame {
    Word target;  // the subroutine's address
    Word slot;    // where its return address was pushed
    std::uint64_t start;  // the total when it was called
  };
  void stackMoved(Word sp);
  void close(const Frame& frame);

  const MachineState& machine_;
  RunCounts& counts_;
  Word sp_;
  Word word_ = 0;
  std::vector<Frame> frames_;
  std::array<std::uint32_t, kMemorySize> open_{};  // frames open per target
};

}  // namespace decmach::analysis
