#include "analysis/run_counts.h"

#include "machine/opcode_table.h"

namespace decmach::analysis {

void RunCounts::add(const RunCounts& other) {
  for (std::size_t a = 0; a < perAddress.size(); ++a) {
    perAddress[a] += other.perAddress[a];
    calls[a] += other.calls[a];
    stepsInCalls[a] += other.stepsInCalls[a];
  }
  outside += other.outside;
  total += other.total;
}

void CountingObserver::stackMoved(Word sp) {
  const Word opcode = opcodeOf(word_);
  if (opcode == static_cast<Word>(Opcode::Call) && sp == sp_ - 1) {
    // A Call of a subroutine (a service leaves sp as it was). Its target is
    // the operand; one outside memory faults on its fetch, a step of its own.
    const Word target = operandOf(word_);
    if (inMemory(target)) {
      const auto t = static_cast<std::size_t>(target);
      ++counts_.calls[t];
      ++open_[t];
      frames_.push_back({target, sp, counts_.total});
    }
  } else if (sp > sp_) {
    // A Return or a Pop: every call whose return address is now above the
    // stack is over (a Pop of a return address ends its call too).
    while (!frames_.empty() && frames_.back().slot < sp) {
      close(frames_.back());
      frames_.pop_back();
    }
  }
  sp_ = sp;
}

void CountingObserver::close(const Frame& frame) {
  const auto t = static_cast<std::size_t>(frame.target);
  if (--open_[t] == 0) counts_.stepsInCalls[t] += counts_.total - frame.start;
}

void CountingObserver::finish() {
  while (!frames_.empty()) {
    close(frames_.back());
    frames_.pop_back();
  }
}

}  // namespace decmach::analysis
