// The session's observed runs, for the code that instantiates them: the
// session itself, and the tools that run it with an observer of their own
// type (session/observed_run.h). decmach's plain run never includes this.
#pragma once

#include "machine/run_loop.h"
#include "session/session.h"

namespace decmach {

// The observer of every run but the plain one: the loop spends the budget,
// then the observer waits for input and asks the check (the front end's
// observer, a breakpoint table), in that order, so that the front end sees
// exactly the instructions that run. One form for each combination, so that
// a budget run looks at nothing else.
template <bool kWaits, class Check>
struct Session::Watch {
  static constexpr bool kActive = true;
  // Nothing but the budget: no input to wait for, a check that says so.
  static constexpr bool kStepsOnly = !kWaits && requires { requires Check::kStepsOnly; };

  Session& session;
  Check check;
  std::uint64_t stepsLeft;
  Word sp;
  Stop stop = Stop::BudgetUsed;

  bool beforeStep(Word pc) {
    if constexpr (kWaits) {
      if (session.readWaits(pc, sp)) {
        stop = Stop::WaitingForInput;
        return false;
      }
    }
    if (!check.beforeStep(pc)) {
      stop = Stop::StoppedByObserver;
      return false;
    }
    return true;
  }
  void afterStep(Word at, Word acc, Word newSp) {
    if constexpr (kWaits) sp = newSp;
    check.afterStep(at, acc, newSp);
  }
};

template <class Check>
Stop Session::runWith(Check check, std::uint64_t budget) {
  if (over()) return lastStop_;
  if (loaded_ == LoadResult::BadRecord) return lastStop_ = Stop::LoadFailed;
  RunResult result;
  Stop stop = Stop::BudgetUsed;
  std::uint64_t left = budget;
  if (inputKind_ == SessionInput::Kind::Queue && !queue_.closed()) {
    Watch<true, Check> watch{*this, check, budget, state_.sp};
    result = runObserved(state_, console_, watch);
    stop = watch.stop;
    left = watch.stepsLeft;
    // A budget spent just before a read that must wait: the wait is the reason.
    if (result.end == RunEnd::Stopped && stop == Stop::BudgetUsed && readWaits(state_.pc, state_.sp))
      stop = Stop::WaitingForInput;
  } else {
    Watch<false, Check> watch{*this, check, budget, state_.sp};
    result = runObserved(state_, console_, watch);
    stop = watch.stop;
    left = watch.stepsLeft;
  }
  steps_ += budget - left;
  return finishRun(result, stop);
}

}  // namespace decmach
