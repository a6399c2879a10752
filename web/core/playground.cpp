#include "web/core/playground.h"

#include "program/console_hints.h"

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
  cancelMotion();
  engine_->restart();
  if (checker_) checker_->restart();
  last_ = Stop::BudgetUsed;
}

void Playground::setChecks(bool on, const tools::DebugInfo& notes) {
  checksOn_ = on;
  checkNotes_ = notes;
  checker_.reset();
  if (on)
    checker_ = std::make_unique<analysis::RunChecker>(engine_->state(), checkNotes_,
                                                      analysis::CheckSettings{.stop = true});
  engine_->setChecker(checker_.get());
}

std::string Playground::checkText() const {
  if (!checkStop_ || !checker_ || checker_->findings().empty()) return "";
  return analysis::formatFinding(checker_->findings().back(), checkNotes_);
}

// A new run of the image over the input sent so far, with the breakpoints.
void Playground::restart() {
  cancelMotion();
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
  // The checker watches the new engine's machine, from its start.
  if (checksOn_) setChecks(true, tools::DebugInfo(checkNotes_));
  last_ = Stop::BudgetUsed;
}

void Playground::sendInput(std::string_view bytes) {
  input_.append(bytes);
  if (!inputEnded_) {
    engine_->input().append(bytes);
    return;
  }
  inputChanged();
}

void Playground::endInput() {
  inputEnded_ = true;
  engine_->input().close();
}

void Playground::reopenInput() {
  if (!inputEnded_) return;
  inputEnded_ = false;
  inputChanged();
}

// The input before its end is no longer what the run has read: what it has
// not read yet is replaced, unless a read has met the end already (that read
// would now take bytes), and then the run starts again.
void Playground::inputChanged() {
  if (engine_->inputAtEnd() || engine_->inputFailed()) {
    restart();
    return;
  }
  const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), engine_->inputPosition()));
  engine_->replaceUnreadInput(std::string_view(input_).substr(taken), inputEnded_);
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
  if (motion_ && motion_->point != 0) motion_->point = engine_->addBreakpoint(motion_->address, std::nullopt);
}

// A slice of a run: the engine's motion, resumed slice after slice. A run
// begun anew goes on past a breakpoint only when the last stop was there.
Stop Playground::run(std::uint64_t budget) {
  if (budget == 0) return last_;
  reachedGoal_ = false;
  if (!engine_->moving())
    engine_->start({debugger::MotionKind::Continue, 1, last_ == Stop::StoppedByObserver});
  return translate(engine_->resume(budget));
}

std::optional<program::RunEnding> Playground::ending() const {
  if (!engine_->ended()) return std::nullopt;
  return program::endingAt(engine_->state().pc, !engine_->halted(), engine_->fault());
}

std::string Playground::readStringNote() const {
  const std::string_view sent = input_;
  const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(inputTaken(), sent.size()));
  const auto discarded = program::readStringDiscards(state(), sent.substr(taken));
  return discarded ? program::readStringDiscardedNote(*discarded) : std::string();
}

Word Playground::currentAddress() const {
  const auto e = ending();
  return e ? e->at : engine_->state().pc;
}

Stop Playground::step() {
  cancelMotion();
  reachedGoal_ = false;
  engine_->start({debugger::MotionKind::Step, 1, true});
  return translate(engine_->resume());
}

void Playground::startMotion(Motion motion, Word address) {
  using debugger::MotionKind;
  cancelMotion();
  reachedGoal_ = false;
  if (engine_->ended() || (motion == Motion::To && !inMemory(address))) return;
  Goal goal{motion, address, 0};
  if (motion == Motion::To && breakpoints_.count(address) == 0)
    goal.point = engine_->addBreakpoint(address, std::nullopt);
  motion_ = goal;
  const MotionKind kind = motion == Motion::Over ? MotionKind::Next
                          : motion == Motion::Out ? MotionKind::StepOut
                                                  : MotionKind::Continue;
  engine_->start({kind, 1, true});
}

void Playground::stopMotion() { cancelMotion(); }

void Playground::cancelMotion() {
  if (!motion_) return;
  if (motion_->point != 0) engine_->deletePoint(motion_->point);
  motion_.reset();
  engine_->cancelMotion();
}

Stop Playground::translate(const std::optional<debugger::Stop>& stop) {
  using debugger::StopKind;
  checkStop_ = stop && stop->kind == StopKind::Check;
  if (!stop) {
    last_ = Stop::BudgetUsed;
    return last_;
  }
  // A motion of the page's: over or out once the engine's has arrived, to an
  // address once pc is there; at a stop of any other kind it ends too.
  if (motion_ && stop->kind != StopKind::WaitingForInput) {
    const bool arrived = motion_->motion == Motion::To
                             ? stop->kind == StopKind::Breakpoint && state().pc == motion_->address
                             : stop->kind == StopKind::Stepped || stop->kind == StopKind::Returned;
    cancelMotion();
    if (arrived) {
      reachedGoal_ = true;
      return last_ = Stop::StoppedByObserver;
    }
  }
  switch (stop->kind) {
    case StopKind::Halted: last_ = Stop::Halted; break;
    case StopKind::Faulted: last_ = Stop::Faulted; break;
    case StopKind::Breakpoint:
    case StopKind::Check: last_ = Stop::StoppedByObserver; break;
    case StopKind::WaitingForInput: last_ = Stop::WaitingForInput; break;
    case StopKind::Ended: break;  // halted or faulted already
    default: last_ = Stop::BudgetUsed; break;
  }
  return last_;
}

bool Playground::back() {
  cancelMotion();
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
