#include "web/core/playground.h"

#include <limits>

namespace decmach::web {

Playground::Playground(std::uint64_t checkpointInterval)
    : history_{checkpointInterval == 0 ? 1 : checkpointInterval, std::numeric_limits<std::uint64_t>::max(),
               kMostCheckpoints} {
  restart();
}
Playground::~Playground() = default;

void Playground::load(const MemoryImage& image) {
  image_ = image;
  restart();
}

void Playground::reset() {
  engine_->restart();
  last_ = Stop::BudgetUsed;
}

// A new run of the image over the input sent so far, with the breakpoints.
void Playground::restart() {
  MachineState loaded;
  loaded.memory = image_;
  engine_ = std::make_unique<debugger::Engine>(loaded);
  engine_->setHistory(history_);
  // The page bounds the output itself: its worker pauses the run each time
  // the output has grown by a stretch, and Run goes on.
  engine_->setKeptLimit(std::numeric_limits<std::uint64_t>::max());
  engine_->input().append(input_);
  if (inputEnded_) engine_->input().close();
  for (auto& [address, id] : breakpoints_) id = engine_->addBreakpoint(address, std::nullopt);
  last_ = Stop::BudgetUsed;
}

void Playground::sendInput(std::string_view bytes) {
  if (inputEnded_) return;
  input_.append(bytes);
  engine_->input().append(bytes);
}

void Playground::endInput() {
  inputEnded_ = true;
  engine_->input().close();
}

void Playground::replaceInput(std::string_view bytes) {
  input_ = bytes;
  inputEnded_ = false;
  restart();
}

std::uint64_t Playground::inputTaken() const { return engine_->inputPosition(); }

void Playground::setBreakpoint(Word address, bool on) {
  if (!inMemory(address)) return;
  const auto it = breakpoints_.find(address);
  if (on && it == breakpoints_.end()) {
    breakpoints_.emplace(address, engine_->addBreakpoint(address, std::nullopt));
  } else if (!on && it != breakpoints_.end()) {
    engine_->deletePoint(it->second);
    breakpoints_.erase(it);
  }
}

void Playground::clearBreakpoints() {
  engine_->deleteAllPoints();
  breakpoints_.clear();
}

// A slice of a run: the engine's motion, resumed slice after slice. A run
// begun anew goes on past a breakpoint only when the last stop was there.
Stop Playground::run(std::uint64_t budget) {
  if (budget == 0) return last_;
  if (!engine_->moving())
    engine_->start({debugger::MotionKind::Continue, 1, last_ == Stop::StoppedByObserver});
  return translate(engine_->resume(budget));
}

Stop Playground::step() {
  engine_->start({debugger::MotionKind::Step, 1, true});
  return translate(engine_->resume());
}

Stop Playground::translate(const std::optional<debugger::Stop>& stop) {
  using debugger::StopKind;
  if (!stop) {
    last_ = Stop::BudgetUsed;
    return last_;
  }
  switch (stop->kind) {
    case StopKind::Halted: last_ = Stop::Halted; break;
    case StopKind::Faulted: last_ = Stop::Faulted; break;
    case StopKind::Breakpoint: last_ = Stop::StoppedByObserver; break;
    case StopKind::WaitingForInput: last_ = Stop::WaitingForInput; break;
    case StopKind::Ended: break;  // halted or faulted already
    default: last_ = Stop::BudgetUsed; break;
  }
  return last_;
}

bool Playground::back() {
  if (steps() == 0) return false;
  engine_->back(1);
  last_ = Stop::BudgetUsed;
  return true;
}

std::vector<Word> Playground::changedByLastStep() {
  std::vector<Word> changed;
  if (steps() == 0) return changed;
  const MemoryImage after = state().memory;
  const Stop stop = last_;  // the step again passes breakpoints; the stop stays
  engine_->back(1);
  const MemoryImage before = state().memory;
  engine_->stepForward(1);
  last_ = stop;
  for (std::size_t a = 0; a < after.size(); ++a)
    if (before[a] != after[a]) changed.push_back(static_cast<Word>(a));
  return changed;
}

}  // namespace decmach::web
