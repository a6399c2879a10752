#include "web/core/playground.h"

#include <limits>

#include "machine/opcode_table.h"

namespace decmach::web {
namespace {

Word wordAt(const MachineState& m, Word address) {
  return inMemory(address) ? m.memory[static_cast<std::size_t>(address)] : 0;
}
bool callsSubroutine(Word word) {
  return opcodeOf(word) == static_cast<Word>(Opcode::Call) && !serviceOf(operandOf(word));
}
bool returns(Word word) { return opcodeOf(word) == static_cast<Word>(Opcode::Return); }

}  // namespace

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
  last_ = Stop::BudgetUsed;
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
  if (motion_ && motion_->point != 0) motion_->point = engine_->addBreakpoint(motion_->pc, std::nullopt);
}

// A slice of a run: it goes on past a breakpoint only when the last slice
// stopped there.
Stop Playground::run(std::uint64_t budget) {
  reachedGoal_ = false;
  if (motion_) return motion_->motion == Motion::Out ? stepOut(budget) : moveOn(budget);
  return forward(budget, last_ == Stop::StoppedByObserver);
}

Stop Playground::step() {
  cancelMotion();
  reachedGoal_ = false;
  return forward(1, true);
}

void Playground::startMotion(Motion motion, Word address) {
  cancelMotion();
  reachedGoal_ = false;
  if (engine_->ended()) return;
  const MachineState& m = state();
  Goal goal;
  goal.motion = motion;
  goal.sp = m.sp;
  if (motion == Motion::Over && !callsSubroutine(wordAt(m, m.pc))) {
    goal.motion = Motion::Out;  // one step: Out's rule with a goal met by any step
    goal.sp = std::numeric_limits<Word>::min();
  } else if (motion != Motion::Out) {
    goal.pc = motion == Motion::Over ? wrapAdd(m.pc, 1) : address;
    // A breakpoint of the engine's at the goal, unless one of the user's is there.
    if (!inMemory(goal.pc)) return;
    if (breakpoints_.count(goal.pc) == 0) goal.point = engine_->addBreakpoint(goal.pc, std::nullopt);
  }
  motion_ = goal;
}

void Playground::cancelMotion() {
  if (motion_ && motion_->point != 0 && engine_) engine_->deletePoint(motion_->point);
  motion_.reset();
}

// Over a Call and to an address: runs to the goal's breakpoint, on past it
// where sp shows a deeper call of the same subroutine.
Stop Playground::moveOn(std::uint64_t budget) {
  Goal& goal = *motion_;
  const std::uint64_t start = steps();
  bool pass = goal.first || last_ == Stop::StoppedByObserver;
  goal.first = false;
  while (steps() - start < budget) {
    const Stop stop = forward(budget - (steps() - start), pass);
    if (stop == Stop::BudgetUsed || stop == Stop::WaitingForInput) return stop;
    if (stop != Stop::StoppedByObserver) {
      cancelMotion();
      return stop;
    }
    const MachineState& m = state();
    if (m.pc == goal.pc && (goal.motion == Motion::To || m.sp == goal.sp)) {
      cancelMotion();
      reachedGoal_ = true;
      return stop;
    }
    if (m.pc != goal.pc || breakpoints_.count(m.pc) != 0) {
      cancelMotion();  // a breakpoint of the user's on the way
      return stop;
    }
    pass = true;
  }
  return last_;
}

// Step by step, until a Return pops the return address at or above the sp
// the motion started with (the pushes of the subroutine lie below it).
Stop Playground::stepOut(std::uint64_t budget) {
  Goal& goal = *motion_;
  for (std::uint64_t n = 0; n < budget; ++n) {
    const MachineState& m = state();
    if (!goal.first && breakpoints_.count(m.pc) != 0) {
      cancelMotion();
      return last_ = Stop::StoppedByObserver;
    }
    const bool isReturn = returns(wordAt(m, m.pc));
    const Word sp = m.sp;
    const std::uint64_t before = steps();
    const Stop stop = forward(1, true);
    if (stop == Stop::WaitingForInput) return stop;
    if (stop != Stop::BudgetUsed) {
      cancelMotion();
      return stop;
    }
    if (steps() != before) goal.first = false;
    if ((isReturn && sp >= goal.sp) || goal.sp == std::numeric_limits<Word>::min()) {
      cancelMotion();
      reachedGoal_ = true;
      return last_ = Stop::StoppedByObserver;
    }
  }
  return last_;
}

Stop Playground::forward(std::uint64_t budget, bool passBreakpoint) {
  using debugger::StopKind;
  if (budget == 0) return last_;
  const debugger::Stop stop = engine_->stepForward(budget, passBreakpoint);
  switch (stop.kind) {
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
