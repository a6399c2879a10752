// Going back one step: from the last checkpoint before it, the run goes
// forward again to the step before the last. The run is a function of the
// image and the input bytes, and every read that ran found its bytes already
// sent, so the replay takes the same path and writes the same output.
#include <algorithm>

#include "web/core/playground.h"

namespace decmach::web {

bool Playground::back() {
  if (steps() == 0) return false;
  const std::uint64_t target = steps() - 1;
  const auto after = std::upper_bound(
      checkpoints_.begin(), checkpoints_.end(), target,
      [](std::uint64_t steps, const Checkpoint& c) { return steps < c.steps; });
  if (after == checkpoints_.begin()) {
    restart();
  } else {
    restore(*std::prev(after));
  }
  if (steps() < target) runSteps(target - steps(), false);
  return true;
}

std::vector<Word> Playground::changedByLastStep() {
  std::vector<Word> changed;
  if (steps() == 0) return changed;
  const MemoryImage after = state().memory;
  const Stop stop = last_;  // the step again ignores breakpoints; the stop stays
  back();
  const MemoryImage before = state().memory;
  runSteps(1, false);
  last_ = stop;
  for (std::size_t a = 0; a < after.size(); ++a)
    if (before[a] != after[a]) changed.push_back(static_cast<Word>(a));
  return changed;
}

void Playground::takeCheckpoint() {
  if (!checkpoints_.empty() && checkpoints_.back().steps >= steps()) return;  // seen on a replay
  Checkpoint c;
  c.steps = steps();
  const MachineState& m = session_->machine();
  c.memory = m.memory;
  c.pc = m.pc;
  c.acc = m.acc;
  c.sp = m.sp;
  c.ascii = session_->console().ascii;
  c.line = session_->console().string;
  c.input = session_->inputPosition();
  c.outputSize = output().size();
  checkpoints_.push_back(std::move(c));
  if (checkpoints_.size() > kMostCheckpoints) {
    // Every other one goes: the run keeps a bounded number, ever further apart.
    interval_ *= 2;
    std::erase_if(checkpoints_, [&](const Checkpoint& k) { return k.steps % interval_ != 0; });
  }
}

void Playground::restore(const Checkpoint& c) {
  const std::string output(this->output().substr(0, static_cast<std::size_t>(c.outputSize)));
  newSession();
  MachineState& m = session_->machine();
  m.memory = c.memory;
  m.pc = c.pc;
  m.acc = c.acc;
  m.sp = c.sp;
  session_->console().ascii = c.ascii;
  session_->console().string = c.line;
  session_->restoreInputPosition(c.input);
  session_->memoryOutput().write(output.data(), output.size());
  base_ = c.steps;
}

}  // namespace decmach::web
