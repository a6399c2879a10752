#include "web/core/playground.h"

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

Playground::Playground() { restart(); }
Playground::~Playground() = default;

void Playground::load(const MemoryImage& image) {
  image_ = image;
  restart();
}

void Playground::reset() { restart(); }

void Playground::restart() {
  session_ = std::make_unique<Session>(SessionInput::queue(), SessionOutput::memory());
  session_->machine().memory = image_;
  session_->inputQueue().feed(input_);
  if (inputEnded_) session_->inputQueue().close();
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
  restart();
}

std::uint64_t Playground::inputTaken() const { return session_->inputPosition().taken; }

void Playground::setBreakpoint(Word address, bool on) {
  if (address >= 0 && static_cast<std::size_t>(address) < kDecodedSize)
    breakpoints_.set(static_cast<std::size_t>(address), on);
}

Stop Playground::run(std::uint64_t budget) { return runSteps(budget, true); }
Stop Playground::step() { return runSteps(1, false); }

Stop Playground::runSteps(std::uint64_t budget, bool honourBreakpoints) {
  if (ended()) return last_;
  decmach::Stop stop;
  if (honourBreakpoints && breakpoints_.any()) {
    Breakpoints watch(breakpoints_, last_ == Stop::Breakpoint);
    stop = session_->run(watch, budget);
  } else {
    stop = session_->run(budget);
  }
  session_->flush();
  switch (stop) {
    case decmach::Stop::Halted: last_ = Stop::Halted; break;
    case decmach::Stop::Faulted: last_ = Stop::Faulted; break;
    case decmach::Stop::StoppedByObserver: last_ = Stop::Breakpoint; break;
    case decmach::Stop::WaitingForInput: last_ = Stop::WaitingForInput; break;
    case decmach::Stop::BudgetUsed:
    case decmach::Stop::LoadFailed:  // never: memory is written, not loaded
      last_ = Stop::BudgetUsed;
      break;
  }
  return last_;
}

const MachineState& Playground::state() const { return session_->machine(); }
std::uint64_t Playground::steps() const { return session_->steps(); }
std::string_view Playground::output() const {
  return session_->memoryOutput().text();
}
Fault Playground::fault() const { return session_->fault().value_or(Fault::BadOpcode); }
Word Playground::faultAt() const { return wrapAdd(session_->machine().pc, -1); }

}  // namespace decmach::web
