// The engine's questions: when a place last changed, its changes, where its
// value came from (the step that last wrote it, and so on back), which step wrote or read a byte of the console. They are
// answered by replays of the recorded run: a question replays the steps
// between two checkpoints with an observer that notes every change, from
// the latest backwards; each replay leaves on the checkpoint a summary of
// the places those steps changed, so that later questions pass over the
// stretches where their place never changed. The engine goes back to where
// it was after each question.
#include <algorithm>

#include "debugger/change_recorder.h"
#include "debugger/engine.h"
#include "debugger/step_observer.h"

namespace decmach::debugger {

namespace {

int placeIndex(const Place& place) {
  if (place.kind == WatchKind::Acc) return Engine::kAccPlace;
  if (place.kind == WatchKind::Sp) return Engine::kSpPlace;
  return place.address;
}

Place placeOf(int index) {
  if (index == Engine::kAccPlace) return {WatchKind::Acc, 0};
  if (index == Engine::kSpPlace) return {WatchKind::Sp, 0};
  return {WatchKind::Word, index};
}

bool isService(Word word, Service service) {
  return opcodeOf(word) == static_cast<Word>(Opcode::Call) && operandOf(word) == static_cast<Word>(service);
}

}  // namespace

Word Engine::valueOf(const Place& place) const {
  const MachineState& m = state();
  if (place.kind == WatchKind::Acc) return m.acc;
  if (place.kind == WatchKind::Sp) return m.sp;
  return inMemory(place.address) ? m.memory[static_cast<std::size_t>(place.address)] : 0;
}

// Brings the engine back to the state a question started in, as it was
// (an ended run changed by hand has no checkpoint of its own: its state is
// put back as it was kept).
class Engine::Return {
 public:
  explicit Return(Engine& e) : e_(e), home_(e.checkpointNow()), end_(e.end_), fault_(e.fault_), shown_(e.shown_) {}
  ~Return() {
    e_.restoreTo(home_.step);
    MachineState& m = e_.machine();
    home_.memory.copyTo(m.memory);
    m.pc = home_.pc;
    m.acc = home_.acc;
    m.sp = home_.sp;
    e_.session_.console().ascii = home_.cell;
    e_.end_ = end_;
    e_.fault_ = fault_;
    e_.shown_ = shown_;
  }
  Return(const Return&) = delete;
  Return& operator=(const Return&) = delete;

 private:
  Engine& e_;
  Checkpoint home_;
  End end_;
  Fault fault_;
  std::uint64_t shown_;
};

std::uint64_t Engine::segmentEnd(std::size_t index) const {
  return index + 1 < checkpoints_.size() ? checkpoints_[index + 1].step : furthest_;
}

void Engine::recordSegment(std::size_t index, std::uint64_t end, std::vector<ChangeEvent>& events,
                           Word watchPc, std::vector<std::uint64_t>* stepsAtPc) {
  events.clear();
  load(checkpoints_[index]);
  ChangeRecorder recorder(state(), session_, step_, events);
  recorder.watchPc = watchPc;
  runForward(end - step_, RunMode::Record, nullptr, nullptr, &recorder);
  // A step that faults writes nothing (it was noted all the same).
  if (end_ == End::Faulted)
    std::erase_if(events, [this](const ChangeEvent& e) { return e.step + 1 == step_ && e.oldValue == e.newValue; });
  if (stepsAtPc != nullptr) stepsAtPc->swap(recorder.stepsAtPc);
  Checkpoint& c = checkpoints_[index];
  if (index + 1 < checkpoints_.size() && end == segmentEnd(index)) {
    c.changed.reset();
    for (const ChangeEvent& e : events) c.changed.set(static_cast<std::size_t>(e.place));
    c.summaryEnd = end;
  }
}

// The latest change of `place` that the state at step `before` shows (with
// `writes`, the latest write, whether it changed the value or not): a step
// before it, or one of the first `handChanges` changes by hand made at or
// before it, within the history.
std::optional<Change> Engine::latestChange(int place, std::uint64_t before, std::size_t handChanges, bool writes) {
  const std::uint64_t oldest = oldestStep();
  std::optional<Change> hand;
  for (std::size_t i = std::min(handChanges, handChanges_.size()); i-- > 0;) {
    const HandChange& h = handChanges_[i];
    if (h.place != place || h.step > before) continue;
    if (h.step >= oldest) hand = Change{h.step, 0, 0, h.oldValue, h.newValue, true};
    break;
  }
  if (before <= oldest) return hand;
  std::vector<ChangeEvent> events;
  for (std::size_t index = checkpointAtOrBefore(before - 1);; --index) {
    const Checkpoint& c = checkpoints_[index];
    const std::uint64_t start = c.step;
    const std::uint64_t end = std::min(before, segmentEnd(index));
    const bool passed = c.summaryEnd != 0 && c.summaryEnd == segmentEnd(index) &&
                        !c.changed.test(static_cast<std::size_t>(place));
    if (!passed && end > start) {
      recordSegment(index, end, events);
      for (auto e = events.rbegin(); e != events.rend(); ++e) {
        if (e->place != place || (!writes && e->oldValue == e->newValue)) continue;
        if (hand && hand->step > e->step) return hand;
        return Change{e->step, e->pc, e->instruction, e->oldValue, e->newValue, false};
      }
    }
    if (hand && start <= hand->step) return hand;
    if (index == 0) return hand;
  }
}

std::optional<Change> Engine::lastChange(const Place& place) {
  Return back(*this);
  return latestChange(placeIndex(place), step_, handChanges_.size(), false);
}

// The stretches from the latest backwards, each replayed once; the changes
// by hand fall in between by time (one made in the state at step T comes
// after the steps before T and before step T).
std::vector<Change> Engine::changes(const Place& place, std::size_t most) {
  Return back(*this);
  const int index = placeIndex(place);
  const std::uint64_t oldest = oldestStep();
  const std::uint64_t before = step_;
  std::vector<Change> hands;  // the latest last
  for (const HandChange& h : handChanges_)
    if (h.place == index && h.step >= oldest && h.step <= before)
      hands.push_back(Change{h.step, 0, 0, h.oldValue, h.newValue, true});
  std::vector<Change> found;
  auto add = [&](const Change& c) {
    // The changes by hand made after this step come first.
    while (!hands.empty() && found.size() < most && hands.back().step > c.step) {
      found.push_back(hands.back());
      hands.pop_back();
    }
    if (found.size() < most) found.push_back(c);
  };
  if (before > oldest) {
    std::vector<ChangeEvent> events;
    for (std::size_t i = checkpointAtOrBefore(before - 1); found.size() < most; --i) {
      const Checkpoint& c = checkpoints_[i];
      const std::uint64_t end = std::min(before, segmentEnd(i));
      const bool passed = c.summaryEnd != 0 && c.summaryEnd == segmentEnd(i) &&
                          !c.changed.test(static_cast<std::size_t>(index));
      if (!passed && end > c.step) {
        recordSegment(i, end, events);
        for (auto e = events.rbegin(); e != events.rend() && found.size() < most; ++e)
          if (e->place == index && e->oldValue != e->newValue)
            add(Change{e->step, e->pc, e->instruction, e->oldValue, e->newValue, false});
      }
      if (i == 0) break;
    }
  }
  while (!hands.empty() && found.size() < most) {
    found.push_back(hands.back());
    hands.pop_back();
  }
  return found;
}

Origin Engine::originAt(int place, std::uint64_t at, int depth) {
  Origin o;
  o.place = placeOf(place);
  restoreTo(at);
  o.value = valueOf(o.place);
  const std::optional<Change> c = latestChange(place, at, handChanges_.size(), true);
  if (!c) {
    o.kind = checkpoints_.front().step == 0 ? Origin::Kind::Loaded : Origin::Kind::BeforeHistory;
    o.change.step = oldestStep();
    return o;
  }
  o.change = *c;
  if (c->byHand) {
    o.kind = Origin::Kind::ByHand;
    return o;
  }
  const Word word = c->instruction;
  const Word operand = operandOf(word);
  restoreTo(c->step);  // the state the step ran in
  const MachineState& m = state();
  auto word_ = [](Word a) { return Place{WatchKind::Word, a}; };
  auto memoryAt = [&m](Word a) { return inMemory(a) ? m.memory[static_cast<std::size_t>(a)] : 0; };
  const Place acc{WatchKind::Acc, 0};
  const Place sp{WatchKind::Sp, 0};
  std::vector<std::pair<Place, Word>> combined;
  o.kind = Origin::Kind::Step;
  switch (static_cast<Opcode>(opcodeOf(word))) {
    case Opcode::LoadImmediate: o.kind = Origin::Kind::Constant; break;
    case Opcode::Load: combined = {{word_(operand), memoryAt(operand)}}; break;
    case Opcode::LoadIndirect:
      combined = {{word_(operand), memoryAt(operand)}, {word_(memoryAt(operand)), memoryAt(memoryAt(operand))}};
      break;
    case Opcode::Store: combined = {{acc, m.acc}}; break;
    case Opcode::StoreIndirect: combined = {{acc, m.acc}, {word_(operand), memoryAt(operand)}}; break;
    case Opcode::Add:
    case Opcode::Subtract:
    case Opcode::Multiply:
    case Opcode::Divide: combined = {{acc, m.acc}, {word_(operand), memoryAt(operand)}}; break;
    case Opcode::Pop:
      if (place == kSpPlace) combined = {{sp, m.sp}};
      else combined = {{word_(m.sp), memoryAt(m.sp)}};
      break;
    case Opcode::Push:
      if (place == kSpPlace) combined = {{sp, m.sp}};
      else combined = {{acc, m.acc}};
      break;
    case Opcode::Return: combined = {{sp, m.sp}}; break;
    case Opcode::Call:
      if (place == kSpPlace) {
        combined = {{sp, m.sp}};
      } else if (place == wrapSubtract(m.sp, 1) && !isService(word, Service::ReadString)) {
        o.kind = Origin::Kind::ReturnAddress;
      } else {
        o.kind = Origin::Kind::ConsoleRead;
      }
      break;
    case Opcode::ReadChar: o.kind = Origin::Kind::ConsoleRead; break;
    default: break;
  }
  if (o.kind == Origin::Kind::ConsoleRead) {
    const std::uint64_t from = inputPosition();
    restoreTo(c->step + 1);
    const std::uint64_t to = inputPosition();
    if (to == from && opcodeOf(word) == static_cast<Word>(Opcode::ReadChar)) {
      o.kind = Origin::Kind::CharacterCell;
    } else {
      o.inputOffset = from;
      const std::string_view bytes = input_.bytes();
      if (from < bytes.size())
        o.inputBytes = std::string(bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    }
  }
  o.combined = combined;
  if (depth > 1)
    for (const auto& [input, value] : combined) o.inputs.push_back(originAt(placeIndex(input), c->step, depth - 1));
  return o;
}

Origin Engine::origin(const Place& place, int depth) {
  Return back(*this);
  return originAt(placeIndex(place), step_, std::max(depth, 1));
}

// The step after which the output (or the input taken) first reaches
// `byte` bytes: from the checkpoint before it, step by step.
std::optional<std::uint64_t> Engine::stepCrossing(std::uint64_t byte, bool output) {
  if (byte == 0) return std::nullopt;
  auto length = [output](const Checkpoint& c) { return output ? c.outputLength : c.inputPosition; };
  const auto after = std::find_if(checkpoints_.begin(), checkpoints_.end(),
                                  [&](const Checkpoint& c) { return length(c) >= byte; });
  if (after == checkpoints_.begin()) return std::nullopt;  // before the oldest recorded step
  const auto index = static_cast<std::size_t>(after - checkpoints_.begin()) - 1;
  Return back(*this);
  load(checkpoints_[index]);
  const std::uint64_t end = segmentEnd(index);
  auto reached = [&] { return (output ? outputLength() : inputPosition()) >= byte; };
  // A stretch at a time, then step by step over the stretch that reached it.
  constexpr std::uint64_t kStretch = 1024;
  while (step_ < end && !ended()) {
    const std::uint64_t from = step_;
    runForward(std::min(kStretch, end - step_), RunMode::Replay, nullptr, nullptr);
    if (!reached()) continue;
    restoreTo(from);
    while (!reached()) runForward(1, RunMode::Replay, nullptr, nullptr);
    return step_ - 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Engine::lastStepAt(Word address) {
  Return back(*this);
  const std::uint64_t before = step_;
  if (before <= oldestStep()) return std::nullopt;
  std::vector<ChangeEvent> events;
  std::vector<std::uint64_t> steps;
  for (std::size_t index = checkpointAtOrBefore(before - 1);; --index) {
    recordSegment(index, std::min(before, segmentEnd(index)), events, address, &steps);
    if (!steps.empty()) return steps.back();
    if (index == 0) return std::nullopt;
  }
}

std::optional<std::uint64_t> Engine::stepWritingOutput(std::uint64_t byte) { return stepCrossing(byte, true); }
std::optional<std::uint64_t> Engine::stepReadingInput(std::uint64_t byte) { return stepCrossing(byte, false); }

}  // namespace decmach::debugger
