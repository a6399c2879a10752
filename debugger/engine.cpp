#include "debugger/engine.h"

#include <algorithm>

#include "machine/run_loop.h"

namespace decmach::debugger {

struct Engine::Checkpoint {
  std::uint64_t step = 0;
  std::array<Word, kMemorySize> memory{};
  Word pc = 0;
  Word acc = 0;
  Word sp = kEmptyStack;
  std::int8_t cell = 0;
  bool inputAtEnd = false;
  bool inputFailed = false;
  std::uint64_t inputPosition = 0;
  std::uint64_t outputLength = 0;
};

// What a replay notes of each state it passes, for the searches backwards.
struct Engine::StepMark {
  Word depth = 0;      // Calls minus Returns since the replay's first state
  int breakpoint = 0;  // a breakpoint that stops before the next step
  int watchpoint = 0;  // a watchpoint that the step into this state hit
  Word oldValue = 0;
  Word newValue = 0;
};

// Everything the program writes, kept; shown as it comes unless muted.
class Engine::KeptOutput : public ByteWriter {
 public:
  bool write(const char* data, std::size_t size) override {
    text.append(data, size);
    if (echo != nullptr && !muted) echo->programOutput({data, size});
    return true;
  }
  std::string text;
  OutputEcho* echo = nullptr;
  bool muted = false;
};

namespace {

// +1 for a Call of a subroutine, -1 for a Return, 0 for the rest.
Word depthChange(Word word) {
  const Word opcode = opcodeOf(word);
  if (opcode == static_cast<Word>(Opcode::Return)) return -1;
  if (opcode == static_cast<Word>(Opcode::Call) && !serviceOf(operandOf(word))) return 1;
  return 0;
}

// The one word a step writes that can be told before it runs: the Store's
// operand, a StoreIndirect's target, the word below sp for Push and Call; -1
// for none (ReadString's words are caught by their change of value).
Word predictedWrite(const MachineState& m, Word word, Word sp) {
  const Word opcode = opcodeOf(word);
  const Word operand = operandOf(word);
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::Store: return inMemory(operand) ? operand : -1;
    case Opcode::StoreIndirect:
      return inMemory(operand) && inMemory(m.memory[static_cast<std::size_t>(operand)])
                 ? m.memory[static_cast<std::size_t>(operand)]
                 : -1;
    case Opcode::Push:
    case Opcode::Call: return inMemory(wrapSubtract(sp, 1)) ? wrapSubtract(sp, 1) : -1;
    default: return -1;
  }
}

}  // namespace

// The run loop's observer for every run of the engine: forward runs, replays
// to a step, and replays that mark each state for a search backwards.
class StepObserver {
 public:
  static constexpr bool kActive = true;

  explicit StepObserver(Engine& engine) : engine_(engine), m_(engine.machine_) {}

  // Set up by the engine before a run.
  std::uint64_t left = 0;
  std::uint64_t done = 0;
  bool first = true;  // the first step is never stopped by a breakpoint
  bool breakpoints = false;
  bool watch = false;
  bool stopBeforeConsole = false;
  bool waitForInput = false;
  bool trackDepth = false;
  std::optional<Word> returnDepth;  // stop once the depth is at most this
  std::vector<Engine::StepMark>* marks = nullptr;
  Word depth = 0;

  std::optional<Stop> stop;

  void startAt(const MachineState& m) {
    acc_ = m.acc;
    sp_ = m.sp;
    watched_.clear();
    if (watch)
      for (const Watchpoint& w : engine_.watchpoints_) watched_.push_back(engine_.watchedValue(w));
  }

  bool beforeStep(Word pc) {
    if (stop || left == 0) return false;
    const bool inside = inMemory(pc);
    const Word word = inside ? m_.memory[static_cast<std::size_t>(pc)] : 0;
    if (!first) {
      if (breakpoints && inside && engine_.breakAt_.test(static_cast<std::size_t>(pc))) {
        std::string error;
        const int id = engine_.breakpointHit(pc, {pc, acc_, sp_, &m_.memory}, error);
        if (id != 0) {
          if (marks != nullptr) {
            (*marks)[done].breakpoint = id;
          } else {
            stop = Stop{StopKind::Breakpoint, id, 0, 0, false, error};
            return false;
          }
        }
      }
      if (stopBeforeConsole && inside && (readsConsole(word) || writesConsole(word))) {
        stop = Stop{StopKind::ConsoleAhead, 0, 0, 0, readsConsole(word), {}};
        return false;
      }
    }
    if (waitForInput && inside && engine_.source_->good() &&
        !readCanComplete(engine_.input_, engine_.inputPosition(), word)) {
      stop = Stop{StopKind::WaitingForInput, 0, 0, 0, true, {}};
      return false;
    }
    if (trackDepth) pendingDepth_ = inside ? depthChange(word) : 0;
    if (watch) predicted_ = inside ? predictedWrite(m_, word, sp_) : -1;
    first = false;
    --left;
    return true;
  }

  void afterStep(Word, Word acc, Word sp) {
    ++done;
    acc_ = acc;
    sp_ = sp;
    if (trackDepth) {
      depth += pendingDepth_;
      if (marks != nullptr) (*marks)[done].depth = depth;
      else if (returnDepth && depth <= *returnDepth) stop = Stop{StopKind::Returned, 0, 0, 0, false, {}};
    }
    if (watch) checkWatches();
  }

 private:
  void checkWatches() {
    const std::vector<Watchpoint>& points = engine_.watchpoints_;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Watchpoint& w = points[i];
      const Word now = w.kind == WatchKind::Acc ? acc_
                       : w.kind == WatchKind::Sp ? sp_
                                                 : m_.memory[static_cast<std::size_t>(w.address)];
      const bool hit = now != watched_[i] || (w.kind == WatchKind::Word && w.address == predicted_);
      if (hit && (marks != nullptr ? (*marks)[done].watchpoint == 0 : !stop)) {
        if (marks != nullptr) {
          Engine::StepMark& mark = (*marks)[done];
          mark.watchpoint = w.id;
          mark.oldValue = watched_[i];
          mark.newValue = now;
        } else {
          stop = Stop{StopKind::Watchpoint, w.id, watched_[i], now, false, {}};
        }
      }
      watched_[i] = now;
    }
  }

  Engine& engine_;
  const MachineState& m_;
  Word acc_ = 0;
  Word sp_ = 0;
  Word pendingDepth_ = 0;
  Word predicted_ = -1;
  std::vector<Word> watched_;
};

Engine::Engine(const MachineState& loaded)
    : kept_(std::make_unique<KeptOutput>()), output_(std::make_unique<OutputBuffer>(*kept_)) {
  machine_.memory = loaded.memory;
  machine_.pc = loaded.pc;
  machine_.acc = loaded.acc;
  machine_.sp = loaded.sp;
  rebuildConsole(0, false, false, 0);
  initial_ = std::make_unique<Checkpoint>(snapshot());
  checkpoints_.push_back(*initial_);
}

Engine::~Engine() = default;

void Engine::rebuildConsole(std::uint64_t position, bool atEnd, bool failed, std::int8_t cell) {
  console_.reset();
  source_.reset();
  reader_ = std::make_unique<InputLogReader>(input_, position);
  source_ = std::make_unique<CharSource>(*reader_, LineEnds::Raw, output_.get());
  if (atEnd) source_->peek();  // the reader is at the end of the closed input
  if (failed) source_->fail();
  console_ = std::make_unique<Console>(*source_, *output_);
  console_->ascii = cell;
}

std::int8_t Engine::charCell() const { return console_->ascii; }
std::uint64_t Engine::inputPosition() const { return reader_->position() - source_->buffered(); }
bool Engine::inputAtEnd() const { return source_->atEnd(); }
bool Engine::inputFailed() const { return source_->failed(); }
std::uint64_t Engine::outputLength() const { return kept_->text.size() + output_->pending().size(); }

std::string Engine::output() {
  output_->flush();
  return kept_->text;
}

Engine::Checkpoint Engine::snapshot() const {
  Checkpoint c;
  c.step = step_;
  c.memory = machine_.memory;
  c.pc = machine_.pc;
  c.acc = machine_.acc;
  c.sp = machine_.sp;
  c.cell = console_->ascii;
  c.inputAtEnd = source_->atEnd();
  c.inputFailed = source_->failed();
  c.inputPosition = inputPosition();
  c.outputLength = outputLength();
  return c;
}

void Engine::load(const Checkpoint& c) {
  output_->flush();
  kept_->text.resize(c.outputLength);
  step_ = c.step;
  machine_.memory = c.memory;
  machine_.pc = c.pc;
  machine_.acc = c.acc;
  machine_.sp = c.sp;
  end_ = End::None;
  rebuildConsole(c.inputPosition, c.inputAtEnd, c.inputFailed, c.cell);
}

void Engine::pushCheckpoint() {
  if (!checkpoints_.empty() && checkpoints_.back().step >= step_) return;
  checkpoints_.push_back(snapshot());
  // Forget the oldest while the next one still reaches back far enough.
  while (checkpoints_.size() > 1 && step_ - checkpoints_[1].step >= historyLimit_) checkpoints_.pop_front();
}

std::uint64_t Engine::oldestStep() const { return checkpoints_.front().step; }

std::size_t Engine::historyBytes() const { return checkpoints_.size() * sizeof(Checkpoint); }

std::size_t Engine::checkpointAtOrBefore(std::uint64_t step) const {
  const auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), step,
                                   [](std::uint64_t s, const Checkpoint& c) { return s < c.step; });
  return static_cast<std::size_t>(it - checkpoints_.begin()) - 1;
}

Stop Engine::advance(StepObserver& observer, std::uint64_t steps, bool replay) {
  const std::uint64_t startStep = step_;
  std::uint64_t remaining = steps;
  kept_->echo = echo_;
  kept_->muted = replay;
  for (;;) {
    if (end_ != End::None) {
      output_->flush();
      if (step_ == startStep) return Stop{StopKind::Ended, 0, 0, 0, false, {}};
      return Stop{end_ == End::Halted ? StopKind::Halted : StopKind::Faulted, 0, 0, 0, false, {}};
    }
    if (remaining == 0) break;
    observer.left = std::min(remaining, kCheckpointInterval - step_ % kCheckpointInterval);
    const std::uint64_t before = observer.done;
    const RunResult result = runObserved(machine_, *console_, observer);
    const std::uint64_t ran = observer.done - before;
    step_ += ran;
    remaining -= ran;
    if (result.end == RunEnd::Halted) {
      end_ = End::Halted;
      continue;
    }
    if (result.end == RunEnd::Faulted) {
      end_ = End::Faulted;
      fault_ = result.fault;
      continue;
    }
    if (step_ % kCheckpointInterval == 0) pushCheckpoint();
    if (observer.stop) {
      if (observer.stop->kind == StopKind::WaitingForInput && inputWait_ != nullptr &&
          inputWait_->waitForInput(input_)) {
        observer.stop.reset();
        continue;
      }
      output_->flush();
      return *observer.stop;
    }
    if (!replay && interrupt_ != nullptr && *interrupt_ != 0 && remaining != 0) {
      output_->flush();
      return Stop{StopKind::Interrupted, 0, 0, 0, false, {}};
    }
  }
  output_->flush();
  return Stop{StopKind::Stepped, 0, 0, 0, false, {}};
}

Stop Engine::forward(std::uint64_t steps, bool stopBeforeConsole, std::optional<Word> returnDepth) {
  StepObserver observer(*this);
  observer.breakpoints = breakAt_.any();
  observer.watch = !watchpoints_.empty();
  observer.stopBeforeConsole = stopBeforeConsole;
  observer.waitForInput = true;
  observer.trackDepth = returnDepth.has_value();
  observer.returnDepth = returnDepth;
  observer.startAt(machine_);
  const bool limited = steps > runLimit_;
  Stop stop = advance(observer, std::min(steps, runLimit_), false);
  if (stop.kind == StopKind::Stepped && limited) stop.kind = StopKind::RunLimit;
  if (stop.kind == StopKind::Breakpoint) {
    for (Breakpoint& b : breakpoints_)
      if (b.id == stop.point) ++b.hits;
  } else if (stop.kind == StopKind::Watchpoint) {
    for (Watchpoint& w : watchpoints_)
      if (w.id == stop.point) ++w.hits;
  }
  return stop;
}

Stop Engine::stepForward(std::uint64_t count) { return forward(count, false, std::nullopt); }
Stop Engine::continueForward() { return forward(UINT64_MAX, false, std::nullopt); }
Stop Engine::next() {
  Stop stop = forward(UINT64_MAX, false, Word{0});
  if (stop.kind == StopKind::Returned) stop.kind = StopKind::Stepped;  // a step, over a Call or not
  return stop;
}
Stop Engine::finish() { return forward(UINT64_MAX, false, Word{-1}); }
Stop Engine::untilConsole() { return forward(UINT64_MAX, true, std::nullopt); }

void Engine::restoreTo(std::uint64_t target) {
  const std::size_t index = checkpointAtOrBefore(target);
  checkpoints_.resize(index + 1);
  load(checkpoints_[index]);
  StepObserver observer(*this);
  observer.startAt(machine_);
  advance(observer, target - step_, true);
}

Stop Engine::back(std::uint64_t count) {
  const std::uint64_t oldest = oldestStep();
  const bool reachesOldest = step_ - oldest <= count;
  if (step_ == oldest) return Stop{StopKind::OldestStep, 0, 0, 0, false, {}};
  restoreTo(reachesOldest ? oldest : step_ - count);
  return Stop{reachesOldest ? StopKind::OldestStep : StopKind::Stepped, 0, 0, 0, false, {}};
}

void Engine::replayMarks(std::size_t index, std::uint64_t end, std::vector<StepMark>& marks) {
  load(checkpoints_[index]);
  marks.assign(end - step_ + 1, StepMark{});
  StepObserver observer(*this);
  observer.first = false;
  observer.breakpoints = breakAt_.any();
  observer.watch = !watchpoints_.empty();
  observer.trackDepth = true;
  observer.marks = &marks;
  observer.startAt(machine_);
  advance(observer, end - step_, true);
}

Stop Engine::reverseSearch(DepthRule rule) {
  const std::uint64_t from = step_;
  if (from == oldestStep()) return Stop{StopKind::OldestStep, 0, 0, 0, false, {}};
  std::size_t index = checkpointAtOrBefore(from - 1);
  std::uint64_t end = from;
  Word target = 0;  // the depth at `from`, relative to the segment's first state
  std::vector<StepMark> marks;
  for (bool last = true;; last = false) {
    replayMarks(index, end, marks);
    const std::uint64_t start = checkpoints_[index].step;
    target = last ? marks.back().depth : target + marks.back().depth;
    for (std::uint64_t i = end - start + 1; i-- > 0;) {
      const std::uint64_t s = start + i;
      if (s >= from) continue;
      const StepMark& mark = marks[i];
      Stop stop;
      if (s < end && mark.breakpoint != 0) {
        stop = Stop{StopKind::Breakpoint, mark.breakpoint, 0, 0, false, {}};
      } else if (s > start && mark.watchpoint != 0) {
        stop = Stop{StopKind::Watchpoint, mark.watchpoint, mark.oldValue, mark.newValue, false, {}};
      } else if ((rule == DepthRule::NotDeeper && mark.depth <= target) ||
                 (rule == DepthRule::Shallower && mark.depth < target)) {
        stop = Stop{rule == DepthRule::NotDeeper ? StopKind::Stepped : StopKind::Returned, 0, 0, 0, false, {}};
      } else {
        continue;
      }
      restoreTo(s);
      return stop;
    }
    if (index == 0) break;
    end = start;
    --index;
  }
  restoreTo(oldestStep());
  return Stop{StopKind::OldestStep, 0, 0, 0, false, {}};
}

Stop Engine::reverseContinue() { return reverseSearch(DepthRule::None); }
Stop Engine::reverseNext() { return reverseSearch(DepthRule::NotDeeper); }
Stop Engine::reverseFinish() { return reverseSearch(DepthRule::Shallower); }

void Engine::restart() {
  checkpoints_.clear();
  checkpoints_.push_back(*initial_);
  load(*initial_);
}

void Engine::cutFuture() {
  output_->flush();
  const std::uint64_t position = inputPosition();
  const bool atEnd = source_->atEnd();
  const bool failed = source_->failed();
  if (input_.forgetAfter(position, atEnd)) rebuildConsole(position, atEnd, failed, console_->ascii);
  while (!checkpoints_.empty() && checkpoints_.back().step >= step_) checkpoints_.pop_back();
  // The state changed by hand is where replays to later steps start; an
  // ended run is not resumed, so it needs none.
  if (end_ == End::None || checkpoints_.empty()) checkpoints_.push_back(snapshot());
}

void Engine::setAcc(Word value) {
  machine_.acc = value;
  cutFuture();
}
void Engine::setPc(Word value) {
  machine_.pc = value;
  cutFuture();
}
void Engine::setSp(Word value) {
  machine_.sp = value;
  cutFuture();
}
void Engine::setWord(Word address, Word value) {
  machine_.memory[static_cast<std::size_t>(address)] = value;
  cutFuture();
}

int Engine::addBreakpoint(Word address, std::optional<Expression> condition) {
  const int id = nextPointId_++;
  breakpoints_.push_back(Breakpoint{id, address, std::move(condition), 0});
  rebuildBreakTable();
  return id;
}

int Engine::addWatchpoint(WatchKind kind, Word address) {
  const int id = nextPointId_++;
  watchpoints_.push_back(Watchpoint{id, kind, address, 0});
  return id;
}

bool Engine::deletePoint(int id) {
  const auto b = std::find_if(breakpoints_.begin(), breakpoints_.end(), [id](const Breakpoint& p) { return p.id == id; });
  if (b != breakpoints_.end()) {
    breakpoints_.erase(b);
    rebuildBreakTable();
    return true;
  }
  const auto w = std::find_if(watchpoints_.begin(), watchpoints_.end(), [id](const Watchpoint& p) { return p.id == id; });
  if (w == watchpoints_.end()) return false;
  watchpoints_.erase(w);
  return true;
}

void Engine::deleteAllPoints() {
  breakpoints_.clear();
  watchpoints_.clear();
  rebuildBreakTable();
}

void Engine::rebuildBreakTable() {
  breakAt_.reset();
  for (const Breakpoint& b : breakpoints_) breakAt_.set(static_cast<std::size_t>(b.address));
}

Word Engine::watchedValue(const Watchpoint& w) const {
  if (w.kind == WatchKind::Acc) return machine_.acc;
  if (w.kind == WatchKind::Sp) return machine_.sp;
  return machine_.memory[static_cast<std::size_t>(w.address)];
}

int Engine::breakpointHit(Word pc, const StateView& view, std::string& error) {
  for (const Breakpoint& b : breakpoints_) {
    if (b.address != pc) continue;
    if (!b.condition) return b.id;
    const std::optional<Word> value = b.condition->evaluate(view, error);
    // A condition that cannot be evaluated stops the run, with the reason.
    if (!value || *value != 0) return b.id;
  }
  return 0;
}

}  // namespace decmach::debugger
