#include "web/core/playground.h"

#include <algorithm>

namespace decmach::web {

namespace {

// Stops before an instruction at a breakpoint; the first step may be let
// through (going on from that breakpoint).
class Breakpoints : public RunObserver {
 public:
  Breakpoints(const std::bitset<kDecodedSize>& set, bool passFirst)
      : set_(set), passFirst_(passFirst) {}
  bool beforeStep(Word pc) override {
    const auto a = static_cast<std::uint32_t>(pc);
    const bool stop = a < kDecodedSize && set_[a] && !passFirst_;
    passFirst_ = false;
    return !stop;
  }
  void afterStep(Word, Word, Word) override {}

 private:
  const std::bitset<kDecodedSize>& set_;
  bool passFirst_;
};

}  // namespace

Playground::Playground(std::uint64_t checkpointInterval)
    : firstInterval_(checkpointInterval == 0 ? 1 : checkpointInterval), interval_(firstInterval_) {
  restart();
}
Playground::~Playground() = default;

void Playground::load(const MemoryImage& image) {
  image_ = image;
  checkpoints_.clear();
  interval_ = firstInterval_;
  restart();
}

// The checkpoints stay: the same image over the same input, which only
// grows, runs the same way.
void Playground::reset() { restart(); }

void Playground::restart() {
  newSession();
  session_->machine().memory = image_;
}

void Playground::newSession() {
  session_ = std::make_unique<Session>(SessionInput::queue(), SessionOutput::memory());
  session_->inputQueue().feed(input_);
  if (inputEnded_) session_->inputQueue().close();
  base_ = 0;
  last_ = Stop::BudgetUsed;
}

void Playground::sendInput(std::string_view bytes) {
  if (inputEnded_) return;
  input_.append(bytes);
  session_->inputQueue().feed(bytes);
}

void Playground::endInput() {
  inputEnded_ = true;
  session_->inputQueue().close();
}

void Playground::replaceInput(std::string_view bytes) {
  input_ = bytes;
  inputEnded_ = false;
  checkpoints_.clear();
  interval_ = firstInterval_;
  restart();
}

std::uint64_t Playground::inputTaken() const { return session_->inputPosition().taken; }

void Playground::setBreakpoint(Word address, bool on) {
  if (address >= 0 && static_cast<std::size_t>(address) < kDecodedSize)
    breakpoints_.set(static_cast<std::size_t>(address), on);
}

Stop Playground::run(std::uint64_t budget) { return runSteps(budget, true); }
Stop Playground::step() { return runSteps(1, false); }

// Runs in slices that end at the checkpoint steps.
Stop Playground::runSteps(std::uint64_t budget, bool honourBreakpoints) {
  bool passBreakpoint = last_ == Stop::StoppedByObserver;
  for (;;) {
    if (ended()) return last_;
    const std::uint64_t before = steps();
    const std::uint64_t next = (before / interval_ + 1) * interval_;
    const Stop stop = runSlice(std::min(budget, next - before), honourBreakpoints, passBreakpoint);
    passBreakpoint = false;
    budget -= steps() - before;
    if (steps() == next) takeCheckpoint();
    if (stop != Stop::BudgetUsed || budget == 0) return stop;
  }
}

Stop Playground::runSlice(std::uint64_t budget, bool honourBreakpoints, bool passBreakpoint) {
  if (honourBreakpoints && breakpoints_.any()) {
    Breakpoints watch(breakpoints_, passBreakpoint);
    last_ = session_->run(watch, budget);
  } else {
    last_ = session_->run(budget);
  }
  session_->flush();
  return last_;
}

const MachineState& Playground::state() const { return session_->machine(); }
std::string_view Playground::output() const {
  return session_->memoryOutput().text();
}
Fault Playground::fault() const { return session_->fault().value_or(Fault::BadOpcode); }
Word Playground::faultAt() const { return wrapAdd(session_->machine().pc, -1); }

}  // namespace decmach::web
