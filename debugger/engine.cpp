/*
 * Runs a loaded program in a session of its own and makes its past reachable by keeping
 * checkpoints and replaying from them. A motion is set up by start and carried out by resume:
 * forward ones go through resumeForward to runForward, backward ones and Goto through restoreTo or
 * reverseSearch, which replay without echoing output. The current step, the checkpoints and the
 * furthest step together describe the recorded run, so a change made by hand ends in cutFuture,
 * which drops what was recorded beyond the current step. Breakpoints and watchpoints lie outside
 * that record and survive a restart.
 */
#include "debugger/engine.h"

#include <algorithm>

#include "debugger/change_recorder.h"
#include "debugger/step_observer.h"
#include "machine/run_loop.h"

namespace decmach::debugger {

Engine::Engine(const MachineState& loaded)
    : session_(SessionInput::queue(), SessionOutput::memory()), input_(session_.inputQueue()) {
  machine().memory = loaded.memory;
  machine().pc = loaded.pc;
  machine().acc = loaded.acc;
  machine().sp = loaded.sp;
  // Taken before checkpoints_ holds anything, so its memory is kept without reference to another
  // checkpoint. restart goes back to this copy even after the front of checkpoints_ has been
  // forgotten.
  initial_ = std::make_unique<Checkpoint>(checkpointNow());
  initial_->anchor = true;
  checkpoints_.push_back(*initial_);
}

void Engine::setHistory(const History& history) {
  history_ = history;
  // runForward takes the step modulo the interval, so an interval of 0 would divide by zero.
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

// Bytes still pending in the session's buffer count too, so the length is right without a flush.
std::uint64_t Engine::outputLength() const {
  return session_.memoryOutput().total() + session_.output().pending().size();
}

std::string Engine::output() {
  // The kept text lacks the pending bytes until they are flushed.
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
  // Moves on after a replay as well, so that the next real run echoes just what it adds itself.
  shown_ = out.total();
}

Engine::Checkpoint Engine::checkpointNow() const {
  const MachineState& m = state();
  const InputPosition in = session_.inputPosition();
  Checkpoint c;
  c.step = step();
  c.memory.keep(m.memory, checkpoints_.empty() ? nullptr : &checkpoints_.back().memory);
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

// Replaces the whole session state and clears the end, so a run that had halted or faulted can go
// on from an earlier step. Breakpoints, furthest_ and the other checkpoints are left as they are.
void Engine::load(const Checkpoint& c) {
  SessionSnapshot s;
  c.memory.copyTo(s.machine.memory);
  s.machine.pc = c.pc;
  s.machine.acc = c.acc;
  s.machine.sp = c.sp;
  s.ascii = c.cell;
  s.input = {c.inputPosition, c.inputAtEnd, c.inputFailed};
  s.outputTotal = c.outputLength;
  s.steps = c.step;
  session_.restore(s);
  step_ = c.step;
  end_ = End::None;
  // Going back shortens the output; a larger shown_ would point past its end in showOutput.
  shown_ = std::min(shown_, c.outputLength);
}

void Engine::pushCheckpoint() {
  // A replay passes steps that already have a checkpoint. Returning here keeps the steps strictly
  // increasing, which the binary search in checkpointAtOrBefore relies on.
  if (!checkpoints_.empty() && checkpoints_.back().step >= step()) return;
  checkpoints_.push_back(checkpointNow());
  // Forget the oldest while the next one still reaches back far enough.
  while (checkpoints_.size() > 1 && step() - checkpoints_[1].step >= history_.reach) checkpoints_.pop_front();
  // A limit of 0 means no limit.
  if (history_.mostCheckpoints == 0 || checkpoints_.size() <= history_.mostCheckpoints) return;
  // Thinning: every other one goes; the oldest and the anchors stay.
  interval_ *= 2;
  // If the interval goes from 1000 to 2000, checkpoints at 0, 1000, 2000, 3000 and 4000 become 0,
  // 2000 and 4000. Later ones are taken at the wider spacing until restart or setHistory resets
  // it.
  std::deque<Checkpoint> kept;
  for (std::size_t i = 0; i < checkpoints_.size(); ++i)
    if (i == 0 || checkpoints_[i].anchor || checkpoints_[i].step % interval_ == 0)
      kept.push_back(std::move(checkpoints_[i]));
  checkpoints_.swap(kept);
}

std::uint64_t Engine::oldestStep() const { return checkpoints_.front().step; }

// Each memory is measured against that of the checkpoint before it, and the first one against
// nothing, so that what neighbours have in common is not counted again.
std::size_t Engine::historyBytes() const {
  std::size_t bytes = checkpoints_.size() * sizeof(Checkpoint);
  for (std::size_t i = 0; i < checkpoints_.size(); ++i)
    bytes += checkpoints_[i].memory.bytesBeyond(i == 0 ? nullptr : &checkpoints_[i - 1].memory);
  return bytes;
}

// The step must not lie before oldestStep(), or the subtraction below wraps around. With
// checkpoints at 0, 1000 and 2000, step 1500 finds the one at 2000 first, and one less gives index
// 1.
std::size_t Engine::checkpointAtOrBefore(std::uint64_t step) const {
  const auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), step,
                                   [](std::uint64_t s, const Checkpoint& c) { return s < c.step; });
  return static_cast<std::size_t>(it - checkpoints_.begin()) - 1;
}

bool Engine::breakpointAt(Word pc) const {
  // A negative pc becomes a very large unsigned number, so the single comparison below rejects
  // both ends.
  const auto a = static_cast<std::uint32_t>(pc);
  return a < kDecodedSize && breakAt_.test(a);
}

// The one forward loop: at most `steps` steps, in runs that end at each
// multiple of the interval, where a checkpoint is taken. Fast runs are the
// session's budget runs with its breakpoint table (conditions are then
// looked at where it stops); checked runs have the observer look at every
// step (watchpoints, the depth of calls, the console ahead, marks for a
// search backwards); replays go to a step already run, muted, stopping at
// nothing.
Stop Engine::runForward(std::uint64_t steps, RunMode mode, MotionState* motion, std::vector<StepMark>* marks,
                        ChangeRecorder* recorder) {
  // A replay neither echoes output nor obeys the output limit, the interrupt flag or the checker,
  // since it repeats steps the program has already made.
  const bool replay = mode == RunMode::Replay || mode == RunMode::Record || marks != nullptr;
  const std::uint64_t startStep = step_;
  std::uint64_t remaining = steps;
  // While pass is set, the breakpoint at the current address does not stop the run; otherwise
  // continuing from a breakpoint would stop there again at once. It is cleared as soon as a step
  // has run.
  bool pass = motion == nullptr || motion->passHere;
  StepObserver<true> checked(*this);
  StepObserver<false> plain(*this);
  if (mode == RunMode::Checked) {
    checked.first = marks == nullptr && motion != nullptr && !motion->ranAny;
    checked.passBreakpointHere = marks == nullptr && pass;
    checked.breakpoints = breakAt_.any();
    checked.watch = !watchpoints_.empty();
    checked.stopBeforeConsole = motion != nullptr && motion->beforeConsole;
    checked.waitForInput = marks == nullptr && !input_.closed();
    checked.trackDepth = marks != nullptr || (motion != nullptr && motion->returnDepth.has_value());
    if (motion != nullptr) {
      checked.returnDepth = motion->returnDepth;
      checked.depth = motion->depth;
    }
    checked.marks = marks;
    checked.checker = replay ? nullptr : checker_;
    checked.startAt(machine());
  }
  Stop result(StopKind::Stepped);
  for (;;) {
    if (ended()) {
      // Ended means that no step ran in this call because the program was already over; otherwise
      // the way it ended is reported.
      result = Stop(step_ == startStep ? StopKind::Ended : halted() ? StopKind::Halted : StopKind::Faulted);
      break;
    }
    if (remaining == 0) break;
    if (!replay && outputLength() >= keptLimit_) {
      result = Stop(StopKind::OutputLimit);
      break;
    }
    const std::uint64_t budget = std::min(remaining, toNextCheckpoint());
    std::uint64_t ran = 0;
    bool atBreakpoint = false;  // a fast run stopped before a breakpoint's address
    bool waits = false;         // the next read waits for its input
    std::optional<Fault> fault;
    bool halt = false;
    if (mode == RunMode::Fast) {
      const std::uint64_t before = session_.steps();
      const decmach::Stop stop = breakAt_.any() ? session_.run(breakAt_, pass, budget) : session_.run(budget);
      ran = session_.steps() - before;
      halt = stop == decmach::Stop::Halted;
      if (stop == decmach::Stop::Faulted) fault = session_.fault().value_or(Fault::BadOpcode);
      atBreakpoint = stop == decmach::Stop::StoppedByObserver;
      waits = stop == decmach::Stop::WaitingForInput;
    } else {
      RunResult run;
      if (mode == RunMode::Checked) {
        checked.stepsLeft = budget;
        run = runObserved(machine(), session_.console(), checked);
        // The observer counts stepsLeft down, so the difference from the budget is what really
        // ran.
        ran = budget - checked.stepsLeft;
      } else if (mode == RunMode::Record) {
        recorder->stepsLeft = budget;
        run = runObserved(machine(), session_.console(), *recorder);
        ran = budget - recorder->stepsLeft;
      } else {
        plain.stepsLeft = budget;
        run = runObserved(machine(), session_.console(), plain);
        ran = budget - plain.stepsLeft;
      }
      halt = run.end == RunEnd::Halted;
      if (run.end == RunEnd::Faulted) fault = run.fault;
    }
    step_ += ran;
    remaining -= ran;
    // The far end of the recorded run, to which Goto clamps its target. Going back leaves it
    // alone; cutFuture and restart pull it in.
    furthest_ = std::max(furthest_, step_);
    if (ran != 0) pass = false;
    if (halt || fault) {
      end_ = halt ? End::Halted : End::Faulted;
      if (fault) fault_ = *fault;
      // The top of the loop turns the end into the stop to report. No checkpoint is taken at the
      // step where the program ended.
      continue;
    }
    if (step_ % interval_ == 0 && mode != RunMode::Record) pushCheckpoint();
    std::optional<Stop> found;
    if (mode == RunMode::Checked && checked.stop) {
      found = *checked.stop;
      waits = found->kind == StopKind::WaitingForInput;
    } else if ((atBreakpoint || waits) && !pass && breakpointAt(state().pc)) {
      // At a breakpoint (before a read that waits, too, as a checked run
      // sees it): its condition decides.
      std::string error;
      // This call counts a pass and may write a logpoint, so it must happen once per arrival. If
      // the breakpoint does not stop the run, pass is set and the next round goes over it without
      // asking again.
      if (const int id = breakpointHit(state().pc, view(), error, true); id != 0) found = Stop::breakpoint(id, error);
      else pass = true;
    }
    // A breakpoint on the reading instruction wins over the wait, so the user stops there before
    // being asked for input.
    if (waits && !(found && found->kind == StopKind::Breakpoint)) {
      // Shows what was written before the read, such as a prompt, before the supplier is asked for
      // input.
      showOutput(replay);
      if (input_.bytes().size() >= keptLimit_) {
        result = Stop(StopKind::InputLimit);
        break;
      }
      if (inputSupplier_ != nullptr && inputSupplier_->waitForInput(input_)) {
        // The old stop would otherwise be found again in the next round, although the input has
        // come.
        checked.stop.reset();
        checked.waitForInput = !input_.closed();
        pass = true;  // the breakpoint here was looked at before the wait
        checked.passBreakpointHere = true;
        continue;
      }
      // Carried into the motion below, so that resuming after the input arrives does not count the
      // breakpoint here a second time.
      pass = true;
      result = Stop(StopKind::WaitingForInput);
      break;
    }
    if (found) {
      result = *found;
      break;
    }
    if (!replay) {
      showOutput(replay);
      // Looked at between runs. With no steps remaining the motion is complete, and its own result
      // is reported instead of the interruption.
      if (interrupt_ != nullptr && *interrupt_ != 0 && remaining != 0) {
        result = Stop(StopKind::Interrupted);
        break;
      }
    }
  }
  showOutput(replay);
  // Saves the progress, so that a motion split over several calls goes on with its remaining
  // steps, its call depth and its right to pass the breakpoint here.
  if (motion != nullptr) {
    motion->remaining -= steps - remaining;
    motion->ranAny = motion->ranAny || step_ != startStep;
    motion->passHere = pass;
    if (mode == RunMode::Checked) motion->depth = checked.depth;
  }
  return result;
}

// Scans the stack from sp upwards for a word that is the address of a Call of a subroutine with a
// following address in memory. This shows that a return address is stored as the address of the
// Call itself. An sp outside memory gives false.
bool Engine::insideCall() const {
  const MachineState& m = state();
  for (Word a = m.sp; inMemory(a); ++a) {
    const Word back = m.memory[static_cast<std::size_t>(a)];
    if (inMemory(back) && inMemory(back + 1) && depthChange(m.memory[static_cast<std::size_t>(back)]) == 1) return true;
  }
  return false;
}

void Engine::start(const Motion& given) {
  Motion m = given;
  // Outside a subroutine there is no return to wait for, so stepping out becomes a single step.
  if (m.kind == MotionKind::StepOut && !insideCall()) m = {MotionKind::Step, 1, m.passBreakpoint};
  motion_ = MotionState{};
  motion_.kind = m.kind;
  motion_.active = true;
  motion_.passHere = m.passBreakpoint;
  switch (m.kind) {
    case MotionKind::Step: motion_.remaining = m.count; break;
    case MotionKind::Next:
      motion_.remaining = UINT64_MAX;
      motion_.nexts = std::max<std::uint64_t>(m.count, 1);
      // Depths are relative to the start of the motion: 0 stops once a step has ended at the
      // starting depth, which covers a plain instruction and a Call that has returned.
      motion_.returnDepth = Word{0};
      break;
    case MotionKind::Finish:
    case MotionKind::StepOut:
      motion_.remaining = UINT64_MAX;
      // One level shallower than the start, reached when the current subroutine has returned.
      motion_.returnDepth = Word{-1};
      break;
    case MotionKind::UntilConsole:
      motion_.remaining = UINT64_MAX;
      motion_.beforeConsole = true;
      break;
    case MotionKind::Continue: motion_.remaining = UINT64_MAX; break;
    default: motion_.remaining = m.count; break;  // the backward ones and Goto
  }
  // Back and Goto are left out because they do not run beyond the recorded steps; for Goto,
  // remaining holds a step number and not a count.
  if (motion_.remaining > runLimit_ && m.kind != MotionKind::Back && m.kind != MotionKind::Goto) {
    motion_.remaining = runLimit_;
    motion_.limited = true;
  }
}

// resume gives no stop when its budget ran out before the motion was done, so it is called again
// until there is one.
Stop Engine::move(const Motion& motion) {
  start(motion);
  for (;;) {
    std::optional<Stop> stop = resume();
    if (stop) return *stop;
  }
}

// Without a motion under way this runs nothing. The backward kinds and Goto finish in one call
// whatever the budget; forward motions return nothing when it runs out and stay active for the
// next call.
std::optional<Stop> Engine::resume(std::uint64_t budget) {
  if (!motion_.active) return Stop(StopKind::Stepped);
  switch (motion_.kind) {
    case MotionKind::Back: {
      motion_.active = false;
      const std::uint64_t oldest = oldestStep();
      const std::uint64_t now = step();
      if (now == oldest) return Stop(StopKind::OldestStep);
      // Comparing distances avoids an unsigned wrap. From step 1200 with the oldest at 1000, going
      // back 500 compares 200 with 500 and stops at 1000.
      const bool reachesOldest = now - oldest <= motion_.remaining;
      restoreTo(reachesOldest ? oldest : now - motion_.remaining);
      return Stop(reachesOldest ? StopKind::OldestStep : StopKind::Stepped);
    }
    case MotionKind::ReverseContinue: motion_.active = false; return reverseSearch(DepthRule::None);
    case MotionKind::ReverseNext: motion_.active = false; return reverseSearch(DepthRule::NotDeeper);
    case MotionKind::ReverseFinish: motion_.active = false; return reverseSearch(DepthRule::Shallower);
    case MotionKind::Goto: {
      motion_.active = false;
      const std::uint64_t target = std::clamp(motion_.remaining, oldestStep(), furthest_);
      const std::uint64_t now = step();
      const std::uint64_t made = outputLength();
      restoreTo(target);
      // Forward, the output made on the way is the program's output now.
      if (target > now) {
        // restoreTo replayed muted and moved shown_ to the end. Setting it back makes showOutput
        // echo the new part: going from 40 to 55 bytes of output shows the last 15.
        shown_ = std::min(shown_, made);
        showOutput(false);
      }
      if (target == oldestStep() && target < motion_.remaining) return Stop(StopKind::OldestStep);
      return Stop(StopKind::Stepped);
    }
    default: return resumeForward(budget);
  }
}

std::optional<Stop> Engine::resumeForward(std::uint64_t budget) {
  MotionState& m = motion_;
  // A condition is looked at step by step: a session run that stopped at
  // each hit would cost far more where it is hit often and rarely holds.
  const bool checked = !watchpoints_.empty() || m.beforeConsole || m.returnDepth || conditions_ || checker_ != nullptr;
  for (;;) {
    const std::uint64_t before = m.remaining;
    Stop stop = runForward(std::min(budget, m.remaining), checked ? RunMode::Checked : RunMode::Fast, &m, nullptr);
    // runForward has lowered m.remaining by the steps it ran; the same number comes off this
    // call's budget.
    budget -= before - m.remaining;
    if (stop.kind == StopKind::Returned && m.kind == MotionKind::Next) {
      // A step, over a Call or not; the next one of several begins.
      if (--m.nexts != 0) {
        // The next step of the series measures calls from its own start. If the budget is used up
        // here, the lowered nexts stays in the motion for the following call.
        m.depth = 0;
        if (budget == 0) return std::nullopt;
        continue;
      }
      return finishForward(Stop(StopKind::Stepped));
    }
    if (stop.kind == StopKind::WaitingForInput) return stop;  // under way: resume once the input has come
    // Stepped with steps left: the budget ran out first.
    if (stop.kind == StopKind::Stepped && m.remaining != 0) return std::nullopt;
    return finishForward(stop);
  }
}

Stop Engine::finishForward(Stop stop) {
  motion_.active = false;
  // A Stepped stop after the cut-down count ran out is really the limit's doing. With a limit of
  // 100, a request for 500 steps ends after 100 as RunLimit.
  if (stop.kind == StopKind::Stepped && motion_.limited && motion_.remaining == 0) stop.kind = StopKind::RunLimit;
  if (stop.kind == StopKind::Breakpoint) {
    for (Breakpoint& b : breakpoints_)
      if (b.id == stop.point) ++b.hits;
  } else if (stop.kind == StopKind::Watchpoint) {
    for (Watchpoint& w : watchpoints_)
      if (w.id == stop.point) ++w.hits;
  }
  return stop;
}

// Goes to an earlier or later step of the recorded run: from the nearest
// checkpoint at or before it (or from here, when that is nearer), replaying.
// The checkpoints after it stay: the run to them is the same.
void Engine::restoreTo(std::uint64_t target) {
  const std::size_t index = checkpointAtOrBefore(target);
  // Staying here saves work: with a checkpoint at 1000, now at 1400 and bound for 1600, 200 steps
  // are replayed and not 600. An ended run must be loaded again, because runForward refuses to go
  // on from an end.
  if (!(step_ <= target && step_ >= checkpoints_[index].step && !ended())) load(checkpoints_[index]);
  runForward(target - step_, RunMode::Replay, nullptr, nullptr);
}

// Fills one mark for each state from the checkpoint to end, both included, so marks[i] belongs to
// step start + i. The engine is left at end, and the caller has to restore the step it wants.
void Engine::replayMarks(std::size_t index, std::uint64_t end, std::vector<StepMark>& marks) {
  load(checkpoints_[index]);
  marks.assign(static_cast<std::size_t>(end - step() + 1), StepMark{});
  runForward(end - step(), RunMode::Checked, nullptr, &marks);
}

// Searches backwards one checkpoint segment at a time. A segment is replayed forwards to collect
// marks, which are then read from its last state to its first, so the first match is the latest
// one before the starting step.
Stop Engine::reverseSearch(DepthRule rule) {
  const std::uint64_t from = step();
  if (from == oldestStep()) return Stop(StopKind::OldestStep);
  // Taking the step before this one makes sure the segment holds at least one step, even when a
  // checkpoint lies exactly here.
  std::size_t index = checkpointAtOrBefore(from - 1);
  std::uint64_t end = from;
  Word target = 0;  // the depth at `from`, relative to the segment's first state
  std::vector<StepMark> marks;
  for (bool last = true;; last = false) {
    replayMarks(index, end, marks);
    const std::uint64_t start = checkpoints_[index].step;
    // Mark depths count from the segment's first state, so the target is rebased for an earlier
    // segment. If the starting point was 1 deeper than the last segment's start, and that was 2
    // deeper than the previous one's, the target becomes 3.
    target = last ? marks.back().depth : target + marks.back().depth;
    for (std::uint64_t i = end - start + 1; i-- > 0;) {
      const std::uint64_t s = start + i;
      if (s >= from) continue;
      const StepMark& mark = marks[static_cast<std::size_t>(i)];
      Stop stop;
      // Neighbouring segments share a border state. Its breakpoint is judged by the later segment,
      // and its watchpoint by the earlier one, which contains the step that made the change.
      if (s < end && mark.breakpoint != 0) {
        stop = Stop::breakpoint(mark.breakpoint);
      } else if (s > start && mark.watchpoint != 0) {
        stop = Stop::watchpoint(mark.watchpoint, mark.oldValue, mark.newValue);
      } else if ((rule == DepthRule::NotDeeper && mark.depth <= target) ||
                 (rule == DepthRule::Shallower && mark.depth < target)) {
        stop = Stop(StopKind::Stepped);
      } else {
        continue;
      }
      // The replay left the engine at the segment's end, so the found step has to be restored.
      restoreTo(s);
      return stop;
    }
    if (index == 0) break;
    end = start;
    --index;
  }
  restoreTo(oldestStep());
  return Stop(StopKind::OldestStep);
}

// The input already given stays queued and is read again from its start, because load puts the
// input position back. Recorded steps and changes made by hand are forgotten.
void Engine::restart() {
  checkpoints_.clear();
  checkpoints_.push_back(*initial_);
  interval_ = history_.interval;
  load(*initial_);
  motion_.active = false;
  furthest_ = step_;
  handChanges_.clear();
}

// Call this after changing the state. A checkpoint at the current step still holds the state
// before the change, so it goes together with the later ones and a new one takes its place. That
// one is an anchor: thinning must keep it, since replaying from an earlier checkpoint would not
// repeat the change.
void Engine::cutFuture() {
  session_.flush();
  const InputPosition position = session_.inputPosition();
  // Going to the same position drops the bytes the source had read ahead.
  if (input_.forgetAfter(position.taken, position.atEnd)) session_.restoreInputPosition(position);
  while (!checkpoints_.empty() && checkpoints_.back().step >= step()) checkpoints_.pop_back();
  // The state changed by hand is where replays to later steps start; an
  // ended run is not resumed, so it needs none.
  if (!ended() || checkpoints_.empty()) {
    checkpoints_.push_back(checkpointNow());
    checkpoints_.back().anchor = true;
  }
  while (!handChanges_.empty() && handChanges_.back().step > step_) handChanges_.pop_back();
  motion_.active = false;
  furthest_ = step_;
}

void Engine::replaceUnreadInput(std::string_view bytes, bool closed) {
  session_.flush();
  // The position must be read after the flush and before the queue changes, as the unread part is
  // replaced from there.
  const InputPosition position = session_.inputPosition();
  input_.replaceAfter(position.taken, bytes, closed);
  session_.restoreInputPosition(position);  // drops what the source had read ahead
  cutFuture();
}

void Engine::setAcc(Word value) {
  // The old value has to be noted before it is overwritten, and cutFuture has to come last so that
  // its checkpoint holds the new one.
  noteHandChange(kAccPlace, machine().acc, value);
  machine().acc = value;
  cutFuture();
}
void Engine::setPc(Word value) {
  machine().pc = value;
  cutFuture();
}
void Engine::setSp(Word value) {
  noteHandChange(kSpPlace, machine().sp, value);
  machine().sp = value;
  cutFuture();
}
// The address must lie inside memory, as it is used as an index without a check.
void Engine::setWord(Word address, Word value) {
  noteHandChange(address, machine().memory[static_cast<std::size_t>(address)], value);
  machine().memory[static_cast<std::size_t>(address)] = value;
  cutFuture();
}

void Engine::noteHandChange(int place, Word oldValue, Word newValue) {
  // The changes made in a future that is cut off go with it.
  while (!handChanges_.empty() && handChanges_.back().step > step_) handChanges_.pop_back();
  // With the later entries gone, the list stays ordered by step, which the removal from its back
  // depends on.
  handChanges_.push_back({step_, place, oldValue, newValue});
}

int Engine::addBreakpoint(Word address, std::optional<Expression> condition, HitCondition hitCondition,
                          std::optional<std::string> logMessage) {
  // Breakpoints and watchpoints draw from one counter, so deletePoint can find either kind by its
  // number alone.
  const int id = nextPointId_++;
  breakpoints_.push_back(Breakpoint{id, address, std::move(condition), 0, hitCondition, 0, std::move(logMessage)});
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

// Built anew from the list because several breakpoints may share an address: deleting one must not
// clear the mark another still needs. conditions_ makes resumeForward choose the checked mode.
void Engine::rebuildBreakTable() {
  breakAt_.reset();
  conditions_ = false;
  for (const Breakpoint& b : breakpoints_) {
    breakAt_.set(static_cast<std::size_t>(b.address));
    conditions_ = conditions_ || b.condition.has_value() || b.hitCondition.kind != HitCondition::Kind::Always ||
                  b.logMessage.has_value();
  }
}

Word Engine::watchedValue(const Watchpoint& w) const {
  const MachineState& m = state();
  if (w.kind == WatchKind::Acc) return m.acc;
  if (w.kind == WatchKind::Sp) return m.sp;
  return m.memory[static_cast<std::size_t>(w.address)];
}

// Returns the number of the first breakpoint at pc that stops the run, or 0. Later ones at the
// same address are then not looked at, and their passes do not grow.
int Engine::breakpointHit(Word pc, const StateView& view, std::string& error, bool forward) {
  for (Breakpoint& b : breakpoints_) {
    if (b.address != pc) continue;
    if (b.condition) {
      const std::optional<Word> value = b.condition->evaluate(view, error);
      // A condition that cannot be evaluated stops the run, with the reason.
      if (!value) return b.id;
      if (*value == 0) continue;
    }
    // Going back, every breakpoint whose condition holds is a stop but a logpoint.
    if (!forward) {
      // Searching backwards leaves passes and hit conditions alone, so it does not disturb the
      // forward counts.
      if (b.logMessage) continue;
      return b.id;
    }
    // Counts arrivals at which the condition held, whether or not they stop; finishForward counts
    // the real stops in hits.
    ++b.passes;
    if (!b.hitCondition.holds(b.passes)) continue;
    if (b.logMessage) {
      if (log_ != nullptr) log_->logpoint(b, view);
      continue;
    }
    return b.id;
  }
  return 0;
}

}  // namespace decmach::debugger
