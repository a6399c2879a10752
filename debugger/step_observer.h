// What the engine's runs look at step by step: the observer of the
// interpreter's loop for every run of the engine, and the records it keeps (a
// checkpoint of the whole state, the marks a search backwards collects).
// Internal to the engine: only engine.cpp includes it.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "debugger/engine.h"
#include "machine/opcode_table.h"

namespace decmach::debugger {

// Memory as a checkpoint keeps it: in blocks of words, each shared with the
// checkpoint before whenever the steps in between left its words as they
// were, so that a checkpoint holds a copy of only the blocks that changed (a
// loop's data, the stack) and a long history grows by little more.
class CheckpointMemory {
 public:
  static constexpr std::size_t kBlockWords = 60;
  static constexpr std::size_t kBlocks = static_cast<std::size_t>(kMemorySize) / kBlockWords;
  static_assert(kBlocks * kBlockWords == static_cast<std::size_t>(kMemorySize));
  using Block = std::array<Word, kBlockWords>;
  using Words = std::array<Word, kMemorySize>;

  // `memory` as it is, sharing the blocks of `before` (if any) that hold the same words.
  void keep(const Words& memory, const CheckpointMemory* before) {
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const Word* const words = memory.data() + b * kBlockWords;
      if (before != nullptr && before->blocks_[b] &&
          std::equal(words, words + kBlockWords, before->blocks_[b]->begin())) {
        blocks_[b] = before->blocks_[b];
      } else {
        auto block = std::make_shared<Block>();
        std::copy(words, words + kBlockWords, block->begin());
        blocks_[b] = std::move(block);
      }
    }
  }
  void copyTo(Words& memory) const {
    for (std::size_t b = 0; b < kBlocks; ++b) std::copy(blocks_[b]->begin(), blocks_[b]->end(), memory.data() + b * kBlockWords);
  }
  // The bytes of the blocks that `before` does not share.
  std::size_t bytesBeyond(const CheckpointMemory* before) const {
    std::size_t bytes = 0;
    for (std::size_t b = 0; b < kBlocks; ++b)
      if (before == nullptr || blocks_[b] != before->blocks_[b]) bytes += sizeof(Block);
    return bytes;
  }

 private:
  std::array<std::shared_ptr<const Block>, kBlocks> blocks_;
};

struct Engine::Checkpoint {
  std::uint64_t step = 0;
  CheckpointMemory memory;
  Word pc = 0;
  Word acc = 0;
  Word sp = kEmptyStack;
  std::int8_t cell = 0;
  bool inputAtEnd = false;
  bool inputFailed = false;
  std::uint64_t inputPosition = 0;
  std::uint64_t outputLength = 0;
  // A state no replay reaches (the loaded one, one changed by hand): kept
  // when the checkpoints are thinned.
  bool anchor = false;
  // The places that steps from here changed, up to the step `summaryEnd`
  // (0 until a question has replayed the steps; it holds while the next
  // checkpoint is at that step).
  std::uint64_t summaryEnd = 0;
  std::bitset<Engine::kPlaces> changed;
};

// What a replay notes of each state it passes, for the searches backwards.
struct Engine::StepMark {
  Word depth = 0;      // Calls minus Returns since the replay's first state
  int breakpoint = 0;  // a breakpoint that stops before the next step
  int watchpoint = 0;  // a watchpoint that the step into this state hit
  Word oldValue = 0;
  Word newValue = 0;
};

// +1 for a Call of a subroutine, -1 for a Return, 0 for the rest.
inline Word depthChange(Word word) {
  const Word opcode = opcodeOf(word);
  if (opcode == static_cast<Word>(Opcode::Return)) return -1;
  if (opcode == static_cast<Word>(Opcode::Call) && !serviceOf(operandOf(word))) return 1;
  return 0;
}

// The one word a step writes that can be told before it runs: the Store's
// operand, a StoreIndirect's target, the word below sp for Push and Call; -1
// for none (ReadString's words are caught by their change of value).
inline Word predictedWrite(const MachineState& m, Word word, Word sp) {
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

// The run loop's observer for the engine's runs that look at every step
// (watchpoints, next, finish, until-io), for replays to a step and for replays
// that mark each state for a search backwards. Replays use the unchecked
// form, which only lets the loop spend its budget. (Forward runs with at most
// breakpoints to look at are the session's own budget runs.)
template <bool kChecked>
class StepObserver {
 public:
  static constexpr bool kActive = true;
  static constexpr bool kStepsOnly = !kChecked;  // the replays: the budget only

  explicit StepObserver(Engine& engine) : engine_(engine), m_(engine.machine()) {}

  // Set up by the engine before a run; the loop counts stepsLeft down.
  std::uint64_t stepsLeft = 0;
  std::uint64_t done = 0;  // the steps run, counted by the checked form
  bool waitForInput = false;  // the input may still grow
  bool first = true;  // the first step is never stopped before the console
  // The breakpoint at the pc of the next check is passed (a motion's first
  // step, or the read that was waited for).
  bool passBreakpointHere = true;
  bool breakpoints = false;
  bool watch = false;
  bool stopBeforeConsole = false;
  bool trackDepth = false;
  std::optional<Word> returnDepth;  // stop once the depth is at most this
  std::vector<Engine::StepMark>* marks = nullptr;
  Word depth = 0;
  analysis::RunChecker* checker = nullptr;  // the run-time checks, looked at last

  std::optional<Stop> stop;

  // After the settings above, before the run.
  void startAt(const MachineState& m) {
    acc_ = m.acc;
    sp_ = m.sp;
    watched_.clear();
    if (watch)
      for (const Watchpoint& w : engine_.watchpoints_) watched_.push_back(engine_.watchedValue(w));
    breakAt_ = breakpoints ? &engine_.breakAt_ : nullptr;
    if (checker != nullptr) checker->resync(engine_.step());
    everyStep_ = watch || stopBeforeConsole || trackDepth || waitForInput || checker != nullptr;
  }

  bool beforeStep(Word pc) {
    if constexpr (kChecked) {
      // Most steps have only the breakpoint table to look at.
      if (everyStep_ || first || passBreakpointHere || stop ||
          (breakAt_ != nullptr && inMemory(pc) && breakAt_->test(static_cast<std::size_t>(pc)))) {
        if (!check(pc)) return false;
      }
    }
    return true;
  }

  void afterStep(Word at, Word acc, Word sp) {
    if constexpr (kChecked) {
      ++done;
      acc_ = acc;
      sp_ = sp;
      if (checker != nullptr) checker->afterStep(at, acc, sp);
      if (everyStep_) noteStep();
    }
  }

 private:
  [[gnu::noinline]] bool check(Word pc) {
    if (stop) return false;
    const bool inside = inMemory(pc);
    const Word word = inside ? m_.memory[static_cast<std::size_t>(pc)] : 0;
    const bool passHere = std::exchange(passBreakpointHere, false);
    {
      if (!passHere && breakpoints && inside && engine_.breakAt_.test(static_cast<std::size_t>(pc))) {
        std::string error;
        const int id = engine_.breakpointHit(pc, {pc, acc_, sp_, &m_.memory}, error, marks == nullptr);
        if (id != 0) {
          if (marks != nullptr) {
            markNow().breakpoint = id;
          } else {
            stop = Stop::breakpoint(id, error);
            return false;
          }
        }
      }
      if (!first && stopBeforeConsole && inside && (readsConsole(word) || writesConsole(word))) {
        stop = Stop::consoleAhead(readsConsole(word));
        return false;
      }
    }
    const Word opcode = opcodeOf(word);
    if (waitForInput && (opcode == static_cast<Word>(Opcode::ReadChar) || opcode == static_cast<Word>(Opcode::Call)) &&
        engine_.session_.readWaits(pc, sp_)) {
      stop = Stop(StopKind::WaitingForInput);
      return false;
    }
    // Last, when nothing else stops the step: the checker counts the steps that run.
    if (checker != nullptr && !checker->beforeStep(pc)) {
      stop = Stop(StopKind::Check);
      return false;
    }
    if (trackDepth) pendingDepth_ = inside ? depthChange(word) : 0;
    if (watch) predicted_ = inside ? predictedWrite(m_, word, sp_) : -1;
    first = false;
    return true;
  }

  [[gnu::noinline]] void noteStep() {
    if (trackDepth) {
      depth += pendingDepth_;
      if (marks != nullptr) markNow().depth = depth;
      else if (returnDepth && depth <= *returnDepth) stop = Stop(StopKind::Returned);
    }
    if (watch) checkWatches();
  }

  void checkWatches() {
    const std::vector<Watchpoint>& points = engine_.watchpoints_;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Watchpoint& w = points[i];
      const Word now = w.kind == WatchKind::Acc ? acc_
                       : w.kind == WatchKind::Sp ? sp_
                                                 : m_.memory[static_cast<std::size_t>(w.address)];
      const bool hit = now != watched_[i] || (w.kind == WatchKind::Word && w.address == predicted_);
      if (hit && (marks != nullptr ? markNow().watchpoint == 0 : !stop)) {
        if (marks != nullptr) {
          Engine::StepMark& mark = markNow();
          mark.watchpoint = w.id;
          mark.oldValue = watched_[i];
          mark.newValue = now;
        } else {
          stop = Stop::watchpoint(w.id, watched_[i], now);
        }
      }
      watched_[i] = now;
    }
  }

  Engine::StepMark& markNow() { return (*marks)[static_cast<std::size_t>(done)]; }

  Engine& engine_;
  const MachineState& m_;
  Word acc_ = 0;
  Word sp_ = 0;
  Word pendingDepth_ = 0;
  Word predicted_ = -1;
  std::vector<Word> watched_;
  const std::bitset<kDecodedSize>* breakAt_ = nullptr;
  bool everyStep_ = false;  // a rule that looks at every step
};

}  // namespace decmach::debugger
