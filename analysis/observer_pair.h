// Two observers of one run, as one: each sees every step, the first one
// first; the run stops where either says so.
#pragma once

#include "session/session.h"

namespace decmach::analysis {

class ObserverPair : public RunObserver {
 public:
  ObserverPair(RunObserver& first, RunObserver& second) : first_(first), second_(second) {}
  bool beforeStep(Word pc) override {
    if (!first_.beforeStep(pc)) return false;
    return second_.beforeStep(pc);
  }
  void afterStep(Word at, Word acc, Word sp) override {
    first_.afterStep(at, acc, sp);
    second_.afterStep(at, acc, sp);
  }

 private:
  RunObserver& first_;
  RunObserver& second_;
};

}  // namespace decmach::analysis

namespace decmach::analysis {

// The same for two observers whose types are known (a run through
// Session::runObservedBy calls both directly).
template <class First, class Second>
class DirectPair final : public RunObserver {
 public:
  DirectPair(First& first, Second& second) : first_(first), second_(second) {}
  bool beforeStep(Word pc) override {
    if (!first_.First::beforeStep(pc)) return false;
    return second_.Second::beforeStep(pc);
  }
  void afterStep(Word at, Word acc, Word sp) override {
    first_.First::afterStep(at, acc, sp);
    second_.Second::afterStep(at, acc, sp);
  }

 private:
  First& first_;
  Second& second_;
};

}  // namespace decmach::analysis
