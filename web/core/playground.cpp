#include "web/core/playground.h"

#include "machine/run_loop.h"
#include "web/core/read_wait.h"

namespace decmach::web {

namespace {

// Watches the run: the step budget, the breakpoints, and reads that would
// have to wait for input.
struct Watch {
  static constexpr bool kActive = true;

  std::uint64_t left = 0;
  const std::bitset<kDecodedSize>* breakpoints = nullptr;  // null when none is set
  bool passBreakpointFirst = false;  // resuming from a stop at a breakpoint
  const MachineState* state = nullptr;
  const CharSource* source = nullptr;
  const InputQueue* queue = nullptr;  // null once no more input can come
  Stop stop = Stop::BudgetUsed;

  bool beforeStep(Word pc) {
    if (left == 0) {
      stop = Stop::BudgetUsed;
      return false;
    }
    const auto a = static_cast<std::uint32_t>(pc);
    if (breakpoints != nullptr && a < kDecodedSize && (*breakpoints)[a] && !passBreakpointFirst) {
      stop = Stop::Breakpoint;
      return false;
    }
    passBreakpointFirst = false;
    if (queue != nullptr && a < static_cast<std::uint32_t>(kMemorySize) && mustWait(a)) {
      stop = Stop::WaitingForInput;
      return false;
    }
    --left;
    return true;
  }
  void afterStep(Word, Word, Word) {}

  bool mustWait(std::uint32_t a) const {
    const ReadKind kind = readKindOf(state->memory[a]);
    if (kind == ReadKind::None || !source->good()) return false;
    return !readIsSettled(kind, {source->buffered(), queue->unhanded()});
  }
};

}  // namespace

Playground::Playground() { restart(); }

void Playground::load(const Image& image) {
  image_ = image;
  restart();
}

void Playground::reset() { restart(); }

void Playground::restart() {
  state_ = MachineState{};
  state_.memory = image_;
  queue_.rewind();
  sink_.text.clear();
  console_.reset();
  source_ = std::make_unique<CharSource>(queue_);
  output_ = std::make_unique<OutputBuffer>(sink_);
  console_ = std::make_unique<Console>(*source_, *output_);
  steps_ = 0;
  ended_ = false;
  last_ = Stop::BudgetUsed;
}

void Playground::sendInput(std::string_view bytes) { queue_.send(bytes); }
void Playground::endInput() { queue_.close(); }

void Playground::replaceInput(std::string_view bytes) {
  console_.reset();
  source_.reset();
  queue_ = InputQueue{};
  queue_.send(bytes);
  restart();
}

std::size_t Playground::inputTaken() const {
  const std::size_t handed = queue_.bytes().size() - queue_.unhanded().size();
  return handed - source_->buffered().size();
}

void Playground::setBreakpoint(Word address, bool on) {
  if (address >= 0 && static_cast<std::size_t>(address) < kDecodedSize)
    breakpoints_.set(static_cast<std::size_t>(address), on);
}

Stop Playground::run(std::uint64_t budget) { return runSteps(budget, true); }
Stop Playground::step() { return runSteps(1, false); }

Stop Playground::runSteps(std::uint64_t budget, bool honourBreakpoints) {
  if (ended_) return last_;
  Watch watch;
  watch.left = budget;
  if (honourBreakpoints && breakpoints_.any()) {
    watch.breakpoints = &breakpoints_;
    watch.passBreakpointFirst = last_ == Stop::Breakpoint;
  }
  watch.state = &state_;
  watch.source = source_.get();
  watch.queue = queue_.closed() ? nullptr : &queue_;
  const RunResult result = runObserved(state_, *console_, watch);
  steps_ += budget - watch.left;
  output_->flush();
  switch (result.end) {
    case RunEnd::Halted:
      last_ = Stop::Halted;
      ended_ = true;
      break;
    case RunEnd::Faulted:
      last_ = Stop::Faulted;
      ended_ = true;
      fault_ = result.fault;
      faultAt_ = wrapAdd(state_.pc, -1);
      break;
    case RunEnd::Stopped:
      last_ = watch.stop;
      break;
  }
  return last_;
}

}  // namespace decmach::web
