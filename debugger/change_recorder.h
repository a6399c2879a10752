// What the questions' replays note of each step: the places it wrote, with
// the value before and after (the same, for a word stored again with the
// value it held). Internal to the engine.
#pragma once

#include <array>
#include <vector>

#include "debugger/engine.h"
#include "debugger/step_observer.h"

namespace decmach::debugger {

struct Engine::ChangeEvent {
  std::uint64_t step = 0;  // the step that made it
  int place = 0;           // 0..899, kAccPlace or kSpPlace
  Word pc = 0;
  Word instruction = 0;
  Word oldValue = 0;
  Word newValue = 0;
};

// The run loop's observer for a replay that notes every write. A step
// writes at most one word that can be told before it runs (predictedWrite),
// acc and sp, as its instruction says (a ReadNumber writes acc only when it
// reads a number); a ReadString writes a line of words, found by comparing
// the memory before and after it. A value that changes is a write whatever
// the instruction. (A step that faults writes nothing: the engine drops
// what was noted of it.)
class ChangeRecorder {
 public:
  static constexpr bool kActive = true;

  ChangeRecorder(const MachineState& m, const Session& session, std::uint64_t step,
                 std::vector<Engine::ChangeEvent>& events)
      : m_(m), session_(session), step_(step), acc_(m.acc), sp_(m.sp), events_(events) {}

  std::uint64_t stepsLeft = 0;
  // The steps that ran the instruction at this address (none: -1).
  Word watchPc = -1;
  std::vector<std::uint64_t> stepsAtPc;

  bool beforeStep(Word pc) {
    if (pc == watchPc) stepsAtPc.push_back(step_);
    pc_ = pc;
    const bool inside = inMemory(pc);
    word_ = inside ? m_.memory[static_cast<std::size_t>(pc)] : 0;
    predicted_ = inside ? predictedWrite(m_, word_, sp_) : -1;
    if (predicted_ >= 0) before_ = m_.memory[static_cast<std::size_t>(predicted_)];
    const Word opcode = inside ? opcodeOf(word_) : -1;
    const bool call = opcode == static_cast<Word>(Opcode::Call);
    const Word operand = operandOf(word_);
    readsLine_ = call && operand == static_cast<Word>(Service::ReadString);
    readsNumber_ = call && operand == static_cast<Word>(Service::ReadNumber);
    switch (static_cast<Opcode>(opcode)) {
      case Opcode::Load: case Opcode::LoadIndirect: case Opcode::LoadImmediate: case Opcode::Add:
      case Opcode::Subtract: case Opcode::Multiply: case Opcode::Divide: case Opcode::ReadChar:
        writesAcc_ = true;
        writesSp_ = false;
        break;
      case Opcode::Pop: writesAcc_ = writesSp_ = true; break;
      case Opcode::Push: case Opcode::Return: writesAcc_ = false; writesSp_ = true; break;
      case Opcode::Call: writesAcc_ = false; writesSp_ = !serviceOf(operand); break;
      default: writesAcc_ = writesSp_ = false; break;
    }
    if (readsLine_) memory_ = m_.memory;
    return true;
  }

  void afterStep(Word, Word acc, Word sp) {
    const bool readNumber = readsNumber_ && !session_.inputPosition().failed;
    if (acc != acc_ || writesAcc_ || readNumber) note(Engine::kAccPlace, acc_, acc);
    if (sp != sp_ || writesSp_) note(Engine::kSpPlace, sp_, sp);
    if (readsLine_) {
      // The line's words, and the return address below sp, changed or not.
      for (std::size_t a = 0; a < memory_.size(); ++a)
        if (memory_[a] != m_.memory[a] || static_cast<Word>(a) == predicted_)
          note(static_cast<int>(a), memory_[a], m_.memory[a]);
    } else if (predicted_ >= 0) {
      note(predicted_, before_, m_.memory[static_cast<std::size_t>(predicted_)]);
    }
    acc_ = acc;
    sp_ = sp;
    ++step_;
  }

 private:
  void note(int place, Word oldValue, Word newValue) {
    events_.push_back({step_, place, pc_, word_, oldValue, newValue});
  }

  const MachineState& m_;
  const Session& session_;
  std::uint64_t step_;
  Word acc_;
  Word sp_;
  Word pc_ = 0;
  Word word_ = 0;
  Word predicted_ = -1;
  Word before_ = 0;
  bool readsLine_ = false;
  bool readsNumber_ = false;
  bool writesAcc_ = false;
  bool writesSp_ = false;
  std::array<Word, kMemorySize> memory_{};
  std::vector<Engine::ChangeEvent>& events_;
};

}  // namespace decmach::debugger
