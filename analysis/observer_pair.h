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
