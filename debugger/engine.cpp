/*
 * Runs a machine forward in a session, and goes back by loading a stored checkpoint and replaying
 * to the wanted step. Checkpoints are held in rising step order and taken at multiples of
 * interval_, where advance and burst cut their runs. Forward moves go through forward, which picks
 * burst for plain runs and advance with a StepObserver when single steps must be looked at. Moves
 * back go through restoreTo and reverseSearch, which replay with advance. Changes made by hand end
 * in cutFuture, which drops the checkpoints they outdate.
 */
#include "debugger/engine.h"

#include <algorithm>

#include "debugger/step_observer.h"
#include "machine/run_loop.h"

namespace decmach::debugger {

Engine::Engine(const MachineState& loaded)
    : session_(SessionInput::queue(), SessionOutput::memory()), input_(session_.inputQueue()) {
  machine().memory = loaded.memory;
  machine().pc = loaded.pc;
  machine().acc = loaded.acc;
  machine().sp = loaded.sp;
  // Taken once the machine is filled in, and kept apart from checkpoints_ so that restart works
  // even after the oldest checkpoints have been forgotten. The copy in checkpoints_ gives
  // oldestStep a front element to read.
  initial_ = std::make_unique<Checkpoint>(snapshot());
  initial_->anchor = true;
  checkpoints_.push_back(*initial_);
}

void Engine::setHistory(const History& history) {
  history_ = history;
  // The step count is taken modulo the interval, so it must not be 0. interval_ is the working
  // value that thinning doubles, while history_ keeps the one asked for.
  history_.interval = std::max<std::uint64_t>(history.interval, 1);
  interval_ = history_.interval;
}

Engine::~Engine() = default;

StateView Engine::view() const {
  const MachineState& m = state();
  return {m.pc, m.acc, m.sp, &m.memory};
}

std::int8_t Engine::charCell() const { return session_.console().ascii; }
std::uint64_t Engine::inputPosition() const { return session_.inputPosition().taken; }
bool Engine::inputAtEnd() const { return session_.inputPosition().atEnd; }
bool Engine::inputFailed() const { return session_.inputPosition().failed; }

std::uint64_t Engine::outputLength() const {
  // Bytes still waiting in the output buffer count too, so the length is right without a flush.
  return session_.memoryOutput().total() + session_.output().pending().size();
}

std::string Engine::output() {
  session_.flush();
  return std::string(outputText());
}

// Hands the echo what the program wrote since; a replay's output was shown
// when it was first made.
void Engine::showOutput(bool replay) {
  session_.flush();
  const MemoryOutput& out = session_.memoryOutput();
  if (!replay && echo_ != nullptr && out.total() > shown_)
    echo_->programOutput(out.text().substr(static_cast<std::size_t>(shown_)));
  // Moved on in a replay as well, so that the next forward run echoes only what it writes itself.
  shown_ = out.total();
}

Engine::Checkpoint Engine::snapshot() const {
  const MachineState& m = state();
  const InputPosition in = session_.inputPosition();
  Checkpoint c;
  c.step = step();
  c.memory = m.memory;
  c.pc = m.pc;
  c.acc = m.acc;
  c.sp = m.sp;
  c.cell = charCell();
  c.inputAtEnd = in.atEnd;
  c.inputFailed = in.failed;
  c.inputPosition = in.taken;
  c.outputLength = outputLength();
  return c;
}

void Engine::load(const Checkpoint& c) {
  SessionSnapshot s;
  s.machine.memory = c.memory;
  s.machine.pc = c.pc;
  s.machine.acc = c.acc;
  s.machine.sp = c.sp;
  s.ascii = c.cell;
  s.input = {c.inputPosition, c.inputAtEnd, c.inputFailed};
  s.outputTotal = c.outputLength;
  s.steps = c.step;
  session_.restore(s);
  step_ = c.step;
  // A checkpoint does not record that a run has ended; a replay that meets the halt or fault again
  // sets this anew.
  end_ = End::None;
  // Output past the checkpoint counts as not shown. The replay moves the mark up to its target
  // silently, and running on from there shows the later output again.
  shown_ = std::min(shown_, c.outputLength);
}

void Engine::pushCheckpoint() {
  // Replays pass steps that are already held. Skipping them keeps the steps strictly rising, which
  // the binary search in checkpointAtOrBefore needs.
  if (!checkpoints_.empty() && checkpoints_.back().step >= step()) return;
  // With a reach of 100 and checkpoints at 0 and 10, step 110 drops the one at 0, since 10 is
  // still 100 steps back.
  checkpoints_.push_back(snapshot());
  // Forget the oldest while the next one still reaches back far enough.
  while (checkpoints_.size() > 1 && step() - checkpoints_[1].step >= history_.reach) checkpoints_.pop_front();
  // A limit of 0 means no limit on their number.
  if (history_.mostCheckpoints == 0 || checkpoints_.size() <= history_.mostCheckpoints) return;
  // Thinning: every other one goes; the oldest and the anchors stay.
  interval_ *= 2;
  // Going from an interval of 1000 to 2000 keeps steps 2000 and 4000 and drops 1000 and 3000. New
  // checkpoints then follow the wider interval too.
  std::deque<Checkpoint> kept;
  for (std::size_t i = 0; i < checkpoints_.size(); ++i)
    if (i == 0 || checkpoints_[i].anchor || checkpoints_[i].step % interval_ == 0)
      kept.push_back(std::move(checkpoints_[i]));
  checkpoints_.swap(kept);
}

std::uint64_t Engine::oldestStep() const { return checkpoints_.front().step; }

std::size_t Engine::historyBytes() const { return checkpoints_.size() * sizeof(Checkpoint); }

// Finds the first checkpoint past step and takes the one before it: with 0, 1000 and 2000, step
// 1500 gives index 1. step must not be below oldestStep(), or there is none before it.
std::size_t Engine::checkpointAtOrBefore(std::uint64_t step) const {
  const auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), step,
                                   [](std::uint64_t s, const Checkpoint& c) { return s < c.step; });
  return static_cast<std::size_t>(it - checkpoints_.begin()) - 1;
}

template <bool kChecked>
Stop Engine::advance(StepObserver<kChecked>& observer, std::uint64_t steps, bool replay) {
  const std::uint64_t startStep = step_;
  std::uint64_t remaining = steps;
  for (;;) {
    // Tested before remaining, so a run whose last allowed step halts reports the halt and not a
    // plain step. Ended is kept for a run that was already over when asked to go on.
    if (ended()) {
      showOutput(replay);
      if (step_ == startStep) return Stop{StopKind::Ended, 0, 0, 0, false, {}};
      return Stop{halted() ? StopKind::Halted : StopKind::Faulted, 0, 0, 0, false, {}};
    }
    if (remaining == 0) break;
    // A replay ignores the limit, as stopping early would leave it short of its target.
    if (!replay && outputLength() >= keptLimit_) {
      showOutput(replay);
      return Stop{StopKind::OutputLimit, 0, 0, 0, false, {}};
    }
    // Runs end at each multiple of the interval, where a checkpoint is taken.
    const std::uint64_t budget = std::min(remaining, toNextCheckpoint());
    observer.stepsLeft = budget;
    const RunResult result = runObserved(machine(), session_.console(), observer);
    // The observer counts stepsLeft down and may stop before the budget is used, so the difference
    // is what really ran.
    step_ += budget - observer.stepsLeft;
    remaining -= budget - observer.stepsLeft;
    if (result.end == RunEnd::Halted) {
      end_ = End::Halted;
      continue;
    }
    if (result.end == RunEnd::Faulted) {
      end_ = End::Faulted;
      fault_ = result.fault;
      continue;
    }
    // Done before the observer's stop is looked at, so a stop that falls on a multiple still
    // leaves its checkpoint.
    if (step_ % interval_ == 0) pushCheckpoint();
    if constexpr (kChecked) {
      if (observer.stop) {
        showOutput(replay);
        if (observer.stop->kind == StopKind::WaitingForInput && input_.bytes().size() >= keptLimit_)
          return Stop{StopKind::InputLimit, 0, 0, 0, false, {}};
        // When more input arrives the stop is cleared and the loop goes on from the same state.
        // Once the input is closed there is nothing left to wait for, so the observer is told not
        // to.
        if (observer.stop->kind == StopKind::WaitingForInput && inputWait_ != nullptr &&
            inputWait_->waitForInput(input_)) {
          observer.stop.reset();
          observer.waitForInput = !input_.closed();
          continue;
        }
        return *observer.stop;
      }
    }
    if (!replay) {
      showOutput(replay);
      // Looked at between slices only, so an interrupt can take up to one interval to act. A run
      // that has just finished its steps reports Stepped instead.
      if (interrupt_ != nullptr && *interrupt_ != 0 && remaining != 0)
        return Stop{StopKind::Interrupted, 0, 0, 0, false, {}};
    }
  }
  showOutput(replay);
  return Stop{StopKind::Stepped, 0, 0, 0, false, {}};
}

bool Engine::breakpointAt(Word pc) const {
  // A negative pc becomes a huge unsigned number, so one comparison covers both ends of the table.
  const auto a = static_cast<std::uint32_t>(pc);
  return a < kDecodedSize && breakAt_.test(a);
}

// A forward run with nothing but breakpoints without conditions to look at:
// the session's budget runs (with its breakpoint table), each up to the next
// checkpoint.
Stop Engine::burst(std::uint64_t steps, bool passBreakpoint) {
  const std::uint64_t startStep = step_;
  std::uint64_t remaining = steps;
  bool pass = passBreakpoint;
  for (;;) {
    if (ended()) {
      showOutput(false);
      if (step_ == startStep) return Stop{StopKind::Ended, 0, 0, 0, false, {}};
      return Stop{halted() ? StopKind::Halted : StopKind::Faulted, 0, 0, 0, false, {}};
    }
    if (remaining == 0) break;
    if (outputLength() >= keptLimit_) {
      showOutput(false);
      return Stop{StopKind::OutputLimit, 0, 0, 0, false, {}};
    }
    const std::uint64_t budget = std::min(remaining, toNextCheckpoint());
    const std::uint64_t before = session_.steps();
    const decmach::Stop stop = breakAt_.any() ? session_.run(breakAt_, pass, budget) : session_.run(budget);
    const std::uint64_t ran = session_.steps() - before;
    step_ += ran;
    remaining -= ran;
    // The permission to pass covers only the breakpoint that the run starts on; once a step has
    // run, coming back to it stops.
    if (ran != 0) pass = false;
    if (stop == decmach::Stop::Halted) {
      end_ = End::Halted;
      continue;
    }
    if (stop == decmach::Stop::Faulted) {
      end_ = End::Faulted;
      fault_ = session_.fault().value_or(Fault::BadOpcode);
      continue;
    }
    if (step_ % interval_ == 0) pushCheckpoint();
    // At a breakpoint (before a read that waits, too, as a step-by-step run
    // sees it): its condition decides.
    if ((stop == decmach::Stop::StoppedByObserver || stop == decmach::Stop::WaitingForInput) && !pass &&
        breakpointAt(state().pc)) {
      std::string error;
      const int id = breakpointHit(state().pc, view(), error);
      if (id != 0) {
        showOutput(false);
        return Stop{StopKind::Breakpoint, id, 0, 0, false, error};
      }
      pass = true;
      if (stop == decmach::Stop::StoppedByObserver) continue;
    }
    showOutput(false);
    if (stop == decmach::Stop::WaitingForInput) {
      if (input_.bytes().size() >= keptLimit_) return Stop{StopKind::InputLimit, 0, 0, 0, false, {}};
      if (inputWait_ != nullptr && inputWait_->waitForInput(input_)) continue;
      return Stop{StopKind::WaitingForInput, 0, 0, 0, true, {}};
    }
    if (interrupt_ != nullptr && *interrupt_ != 0 && remaining != 0)
      return Stop{StopKind::Interrupted, 0, 0, 0, false, {}};
  }
  showOutput(false);
  return Stop{StopKind::Stepped, 0, 0, 0, false, {}};
}

Stop Engine::forward(std::uint64_t steps, bool stopBeforeConsole, std::optional<Word> returnDepth,
                     bool passBreakpoint) {
  // Remembers that the request was cut, so that using up runLimit_ is reported as RunLimit and not
  // as a finished step count.
  const bool limited = steps > runLimit_;
  steps = std::min(steps, runLimit_);
  Stop stop;
  // A condition is looked at step by step: a session run that stopped at
  // each hit would cost far more where it is hit often and rarely holds.
  if (watchpoints_.empty() && !stopBeforeConsole && !returnDepth && !conditions_) {
    stop = burst(steps, passBreakpoint);
  } else {
    StepObserver<true> observer(*this);
    observer.breakpoints = breakAt_.any();
    observer.watch = !watchpoints_.empty();
    observer.stopBeforeConsole = stopBeforeConsole;
    observer.waitForInput = !input_.closed();
    observer.trackDepth = returnDepth.has_value();
    observer.returnDepth = returnDepth;
    observer.passFirstBreakpoint = passBreakpoint;
    observer.startAt(machine());
    stop = advance(observer, steps, false);
  }
  if (stop.kind == StopKind::Stepped && limited) stop.kind = StopKind::RunLimit;
  // Hits are counted only here. Replays and reverse searches call advance directly and leave the
  // counts alone.
  if (stop.kind == StopKind::Breakpoint) {
    for (Breakpoint& b : breakpoints_)
      if (b.id == stop.point) ++b.hits;
  } else if (stop.kind == StopKind::Watchpoint) {
    for (Watchpoint& w : watchpoints_)
      if (w.id == stop.point) ++w.hits;
  }
  return stop;
}

Stop Engine::stepForward(std::uint64_t count, bool passBreakpoint) {
  return forward(count, false, std::nullopt, passBreakpoint);
}
Stop Engine::continueForward() { return forward(UINT64_MAX, false, std::nullopt); }
Stop Engine::next() {
  // Depth 0 is the level at the start: a plain instruction is back there after one step, a Call
  // once its routine returns. finish asks for -1, one level further out.
  Stop stop = forward(UINT64_MAX, false, Word{0});
  if (stop.kind == StopKind::Returned) stop.kind = StopKind::Stepped;  // a step, over a Call or not
  return stop;
}
Stop Engine::finish() { return forward(UINT64_MAX, false, Word{-1}); }
Stop Engine::untilConsole() { return forward(UINT64_MAX, true, std::nullopt); }

void Engine::restoreTo(std::uint64_t target) {
  const std::size_t index = checkpointAtOrBefore(target);
  // Later checkpoints go, along with any change made by hand that they hold; the replay and later
  // forward runs take new ones. The unchecked observer keeps breakpoints from stopping the replay.
  checkpoints_.resize(index + 1);
  load(checkpoints_[index]);
  StepObserver<false> observer(*this);
  advance(observer, target - step_, true);
}

Stop Engine::back(std::uint64_t count) {
  const std::uint64_t oldest = oldestStep();
  const std::uint64_t now = step();
  // Comparing the distance avoids a subtraction below zero. With the oldest step at 1000 and now
  // at 1500, back(400) lands on 1100, while back(500) or more lands on 1000 and reports
  // OldestStep.
  const bool reachesOldest = now - oldest <= count;
  if (now == oldest) return Stop{StopKind::OldestStep, 0, 0, 0, false, {}};
  restoreTo(reachesOldest ? oldest : now - count);
  return Stop{reachesOldest ? StopKind::OldestStep : StopKind::Stepped, 0, 0, 0, false, {}};
}

void Engine::replayMarks(std::size_t index, std::uint64_t end, std::vector<StepMark>& marks) {
  load(checkpoints_[index]);
  // One mark for each state from the checkpoint to end, both included: steps 1000 to 1500 need
  // 501.
  marks.assign(static_cast<std::size_t>(end - step() + 1), StepMark{});
  StepObserver<true> observer(*this);
  observer.first = false;
  observer.breakpoints = breakAt_.any();
  observer.watch = !watchpoints_.empty();
  observer.trackDepth = true;
  observer.marks = &marks;
  observer.startAt(machine());
  advance(observer, end - step(), true);
}

// Takes the stretches between checkpoints from newest to oldest, replays each one forward to
// collect its marks and scans those backward. The first match is therefore the latest stop before
// the current step.
Stop Engine::reverseSearch(DepthRule rule) {
  const std::uint64_t from = step();
  if (from == oldestStep()) return Stop{StopKind::OldestStep, 0, 0, 0, false, {}};
  // With from - 1, a search that starts exactly on a checkpoint begins in the stretch before it.
  std::size_t index = checkpointAtOrBefore(from - 1);
  std::uint64_t end = from;
  Word target = 0;  // the depth at `from`, relative to the segment's first state
  std::vector<StepMark> marks;
  for (bool last = true;; last = false) {
    replayMarks(index, end, marks);
    const std::uint64_t start = checkpoints_[index].step;
    // Depths count from the first state of their stretch, so the target is shifted when moving to
    // an older one. If it was 1 and the older stretch ends 2 levels deeper than it began, it
    // becomes 3.
    target = last ? marks.back().depth : target + marks.back().depth;
    for (std::uint64_t i = end - start + 1; i-- > 0;) {
      const std::uint64_t s = start + i;
      if (s >= from) continue;
      const StepMark& mark = marks[static_cast<std::size_t>(i)];
      Stop stop;
      // Neighbouring stretches share a state. Its breakpoint is judged in the later stretch, as
      // the first state there; its watchpoint in the earlier one, which holds the step that
      // changed the value.
      if (s < end && mark.breakpoint != 0) {
        stop = Stop{StopKind::Breakpoint, mark.breakpoint, 0, 0, false, {}};
      } else if (s > start && mark.watchpoint != 0) {
        stop = Stop{StopKind::Watchpoint, mark.watchpoint, mark.oldValue, mark.newValue, false, {}};
      } else if ((rule == DepthRule::NotDeeper && mark.depth <= target) ||
                 (rule == DepthRule::Shallower && mark.depth < target)) {
        stop = Stop{StopKind::Stepped, 0, 0, 0, false, {}};
      } else {
        continue;
      }
      // This shortens checkpoints_, so the search cannot go on after it.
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
  // Breakpoints, watchpoints and the input queue are left as they are, so the same input is read
  // again from the start.
  checkpoints_.clear();
  checkpoints_.push_back(*initial_);
  interval_ = history_.interval;
  load(*initial_);
}

// After a change by hand the recorded steps ahead no longer follow from the state. A checkpoint at
// this very step goes as well, because it holds the state before the change.
void Engine::cutFuture() {
  session_.flush();
  const InputPosition position = session_.inputPosition();
  // Going to the same position drops the bytes the source had read ahead.
  if (input_.forgetAfter(position.taken, position.atEnd)) session_.restoreInputPosition(position);
  while (!checkpoints_.empty() && checkpoints_.back().step >= step()) checkpoints_.pop_back();
  // The state changed by hand is where replays to later steps start; an
  // ended run is not resumed, so it needs none.
  if (!ended() || checkpoints_.empty()) {
    checkpoints_.push_back(snapshot());
    // Without the mark, thinning could drop this snapshot, and a replay from an earlier one would
    // miss the change.
    checkpoints_.back().anchor = true;
  }
}

void Engine::replaceUnreadInput(std::string_view bytes, bool closed) {
  session_.flush();
  const InputPosition position = session_.inputPosition();
  // Input that was already taken stays, since replays of earlier steps read it again.
  input_.replaceAfter(position.taken, bytes, closed);
  session_.restoreInputPosition(position);  // drops what the source had read ahead
  cutFuture();
}

void Engine::setAcc(Word value) {
  // Written before cutFuture, whose snapshot has to contain the new value; the other setters keep
  // the same order.
  machine().acc = value;
  cutFuture();
}
void Engine::setPc(Word value) {
  machine().pc = value;
  cutFuture();
}
void Engine::setSp(Word value) {
  machine().sp = value;
  cutFuture();
}
void Engine::setWord(Word address, Word value) {
  // address is used as an index as it stands, so it must lie within memory.
  machine().memory[static_cast<std::size_t>(address)] = value;
  cutFuture();
}

int Engine::addBreakpoint(Word address, std::optional<Expression> condition) {
  // Breakpoints and watchpoints draw from one counter, which lets deletePoint find either kind by
  // its id alone.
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

// Built anew from the list because several breakpoints may share an address: clearing one bit on a
// delete could switch off another that remains.
void Engine::rebuildBreakTable() {
  breakAt_.reset();
  conditions_ = false;
  for (const Breakpoint& b : breakpoints_) {
    breakAt_.set(static_cast<std::size_t>(b.address));
    conditions_ = conditions_ || b.condition.has_value();
  }
}

Word Engine::watchedValue(const Watchpoint& w) const {
  const MachineState& m = state();
  if (w.kind == WatchKind::Acc) return m.acc;
  if (w.kind == WatchKind::Sp) return m.sp;
  return m.memory[static_cast<std::size_t>(w.address)];
}

// Returns the id of the first breakpoint in the order added that stands at pc and has no condition
// or one that is not 0. 0 means that none holds and the run may go on.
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
