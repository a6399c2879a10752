/*
 * Watches a run step by step and records suspicious steps as findings. For each word it keeps what
 * placed it, whether the run wrote it and whether a step there needs a look; only steps that need
 * one reach slowStep, which judges the instruction from the memory and registers as they stand
 * before it runs. Suspicions go through find, which drops repeats and asks for a stop if the
 * settings want one. What a ReadString stores is known only afterwards, so that check waits for
 * afterStep.
 */
#include "analysis/run_checks.h"

#include "machine/opcode_table.h"
#include "program/address_names.h"
#include "program/word_kinds.h"
#include "program/address_names.h"

namespace decmach::analysis {

namespace {

// Pads 0 to 99 to three digits, so 7 gives "007"; negative values and those from 100 up stay as
// they are.
std::string three(Word a) {
  std::string s = std::to_string(a);
  return a >= 0 && a < 100 ? std::string(3 - s.size(), '0') + s : s;
}

}  // namespace

std::string_view checkName(Check check) {
  switch (check) {
    case Check::RunData: return "run-data";
    case Check::RunUnplaced: return "run-unplaced";
    case Check::ReadUnwritten: return "read-unwritten";
    case Check::SelfModify: return "self-modify";
    case Check::StackIntoProgram: return "stack-into-program";
    case Check::ReturnWithoutCall: return "return-without-call";
    case Check::StringWithoutEnd: return "string-without-end";
    case Check::ReadStringOverCode: return "read-string-over-code";
  }
  return "?";
}

// A Return is judged from the recorded Calls alone, so that check works without knowing what
// placed each word.
bool checkNeedsNotes(Check check) { return check != Check::ReturnWithoutCall; }

std::string formatFinding(const Finding& f, const tools::DebugInfo& notes) {
  const std::string where = inMemory(f.pc) ? program::describeAddress(notes, f.pc) : std::to_string(f.pc);
  return "check " + std::string(checkName(f.check)) + ": step " + std::to_string(f.step) + " at " + where + ": " +
         f.why;
}

RunChecker::RunChecker(const MachineState& machine, const tools::DebugInfo& notes, CheckSettings settings)
    : machine_(machine), haveNotes_(notes.hasLines()), settings_(settings) {
  // What the program view says each word is, kept as a byte per word: the
  // checks ask at every step.
  for (std::size_t a = 0; a < kMemorySize; ++a) {
    const auto address = static_cast<Word>(a);
    switch (program::kindOf(notes, address, machine.memory[a])) {
      case program::WordKind::Unknown: kind_[a] = kNothing; break;
      case program::WordKind::Instruction:
      case program::WordKind::Halt: kind_[a] = kCode; break;
      case program::WordKind::Number: kind_[a] = kData; break;
      case program::WordKind::Character: kind_[a] = kString; break;
    }
    // Without notes the checks that need them are skipped: every word is
    // taken as code, so only the instructions that touch memory are looked at.
    if (!haveNotes_) kind_[a] = kCode;
  }
  // Must follow the loop above: it fills look_ from kind_.
  resync();
}

// kind_ stays, since it describes the program and not the run. pushedValue_ needs no reset either:
// it is read only where pushedByCall_ is set.
void RunChecker::restart() {
  written_.reset();
  pushedByCall_.reset();
  for (std::bitset<kMemorySize>& r : reported_) r.reset();
  findings_.clear();
  steps_ = 0;
  readStringAt_.reset();
  stopPending_ = false;
  resync();
}

void RunChecker::resync() {
  acc_ = machine_.acc;
  sp_ = machine_.sp;
  lookAgain();  // memory may have been set by hand
}

void RunChecker::find(Check check, Word pc, Word address, std::string why) {
  // Without notes every word counts as code, so noteWrite reports ordinary stores too; they end
  // here.
  if (checkNeedsNotes(check) && !haveNotes_) return;
  std::bitset<kMemorySize>& reported = reported_[static_cast<std::size_t>(check)];
  const auto a = static_cast<std::size_t>(inMemory(address) ? address : 0);
  if (reported.test(a)) return;
  reported.set(a);
  findings_.push_back({check, steps_, pc, address, std::move(why)});
  stopPending_ = settings_.stop;
}

bool RunChecker::stopHere() {
  stopPending_ = false;
  // beforeStep has already counted this step. Stopped at step 12, the count goes back to 11, and
  // going on makes it 12 again; the finding is then in reported_ and does not stop the run a
  // second time.
  --steps_;  // it did not run
  return false;
}

void RunChecker::lookAgain() {
  for (std::size_t a = 0; a < kMemorySize; ++a) {
    const Word opcode = opcodeOf(machine_.memory[a]);
    // Pop needs no look: what it takes was pushed, and it ends no check.
    const bool touchesMemory = (opcode >= 1 && opcode <= 9 && opcode != 3) || (opcode >= 16 && opcode <= 18);
    // A word not placed as code is looked at whatever its opcode, because running it may itself be
    // a finding.
    look_[a] = kind_[a] != kCode || touchesMemory;
  }
}

void RunChecker::slowStep(Word pc, Word word) {
  const auto p = static_cast<std::size_t>(pc);
  // A word the program wrote itself may be run without a finding, whatever placed it first.
  if (haveNotes_ && !written_.test(p)) {
    if (kind_[p] == kData || kind_[p] == kString)
      find(Check::RunData, pc, pc,
           "runs a word placed by '" + std::string(kind_[p] == kData ? "word" : "string") + "' (" +
               std::to_string(word) + ") as an instruction");
    else if (kind_[p] == kNothing)
      find(Check::RunUnplaced, pc, pc, "runs a word that no statement placed and nothing wrote");
  }
  const Word opcode = opcodeOf(word);
  const Word operand = operandOf(word);
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::Load:
    case Opcode::Add:
    case Opcode::Subtract:
    case Opcode::Multiply:
    case Opcode::Divide:
      noteRead(pc, operand, "reads");
      // A word once known stays so: this instruction has nothing more to
      // find until its own word is written.
      if (kind_[p] == kCode && (!inMemory(operand) || known(operand))) look_[p] = false;
      break;
    case Opcode::LoadIndirect:
      noteRead(pc, operand, "takes an address from");
      // The address word may hold another value next time, so the indirect forms never clear
      // look_, unlike the direct ones.
      if (inMemory(operand)) noteRead(pc, machine_.memory[static_cast<std::size_t>(operand)], "reads");
      break;
    case Opcode::Store:
      noteWrite(pc, operand, false);
      // The word is written now; only a store over code is found again (once).
      if (kind_[p] == kCode && (!inMemory(operand) || kind_[static_cast<std::size_t>(operand)] != kCode)) look_[p] = false;
      break;
    case Opcode::StoreIndirect:
      noteRead(pc, operand, "takes an address from");
      if (inMemory(operand)) noteWrite(pc, machine_.memory[static_cast<std::size_t>(operand)], false);
      break;
    // The stack grows down: the word about to be stored goes one below sp_.
    case Opcode::Push: noteWrite(pc, sp_ - 1, true); break;
    case Opcode::Call: {
      // A Call whose operand is a service pushes no return address, so only the other Calls are
      // recorded.
      const std::optional<Service> service = serviceOf(operand);
      if (!service) {
        noteWrite(pc, sp_ - 1, true);
        if (inMemory(sp_ - 1)) {
          // noteWrite cleared it: this one holds a return address.
          pushedByCall_.set(static_cast<std::size_t>(sp_ - 1));
          pushedValue_[static_cast<std::size_t>(sp_ - 1)] = pc;
        }
      } else if (*service == Service::PrintString) {
        checkString(pc);
      } else if (*service == Service::ReadString && inMemory(acc_)) {
        // The text is not in memory yet; afterStep sees this start and checks what was stored.
        readStringAt_ = acc_;
      }
      break;
    }
    case Opcode::Return:
      if (inMemory(sp_)) {
        const auto s = static_cast<std::size_t>(sp_);
        const Word target = machine_.memory[s];
        // A Call at 012 with sp 900 records 12 for word 899. A Return with sp 899 passes if that
        // word still holds 12; if it holds 13, the address was overwritten, and without a record
        // no Call put it there.
        if (!pushedByCall_.test(s))
          find(Check::ReturnWithoutCall, pc, sp_,
               "returns after " + three(target) + ", taken from " + three(sp_) +
                   ", where no Call pushed its address (a Push or a Store put it there)");
        else if (pushedValue_[s] != target)
          find(Check::ReturnWithoutCall, pc, sp_,
               "returns after " + three(target) + ", but the Call at " + three(pushedValue_[s]) + " pushed its address to " +
                   three(sp_) + " and it was overwritten");
      }
      break;
    default: break;
  }
}

void RunChecker::noteRead(Word pc, Word address, std::string_view what) {
  if (!inMemory(address) || known(address)) return;
  find(Check::ReadUnwritten, pc, address,
       std::string(what) + " " + three(address) + ", which no statement placed and nothing wrote yet");
}

void RunChecker::noteWrite(Word pc, Word address, bool byStack) {
  if (!inMemory(address)) return;
  // Leaving early loses nothing: written_ is already set, and look_ is never cleared for a word
  // not placed as code.
  const auto a = static_cast<std::size_t>(address);
  // The usual store: into data that was written before.
  if (!byStack && kind_[a] != kCode && written_.test(a)) return;
  if (byStack && placed(address)) {
    find(Check::StackIntoProgram, pc, address,
         "the stack grows into " + three(address) + ", a word the program placed (" +
             (kind_[a] == kCode ? "an instruction" : "data") + ")");
  } else if (!byStack && kind_[a] == kCode && settings_.selfModify) {
    find(Check::SelfModify, pc, address, "writes over the instruction at " + three(address));
  }
  written_.set(a);
  // The new word may hold any opcode, so a look that was switched off for the old one is switched
  // on again.
  look_[a] = true;
  // A Push there holds no return address; a Store over one is caught by
  // its changed value when the Return comes.
  if (byStack) pushedByCall_.reset(a);
}

// Walks from the accumulator's address to the first 0. If memory ends before a 0 is found, nothing
// is reported. The finding is filed under the string's start, so two strings that run to the same
// 0 are reported separately.
void RunChecker::checkString(Word pc) {
  for (Word a = acc_; inMemory(a); ++a) {
    if (machine_.memory[static_cast<std::size_t>(a)] != 0) continue;
    if (!known(a))
      find(Check::StringWithoutEnd, pc, acc_,
           "prints the string at " + three(acc_) + ", whose end at " + three(a) +
               " is no word the program placed or wrote (a 'string' has its 0; words do not)");
    return;
  }
}

void RunChecker::afterReadString(Word at) {
  // The stored line and its 0 word.
  const Word start = *readStringAt_;
  readStringAt_.reset();
  // One line may cover many instructions; only the first is named, while the loop goes on to mark
  // the remaining words as written.
  bool over = false;
  for (Word a = start; inMemory(a); ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (kind_[i] == kCode && !over) {
      over = true;
      find(Check::ReadStringOverCode, at, start,
           "stores the line it read from " + three(start) + " on, over the instruction at " + three(a));
    }
    written_.set(i);
    look_[i] = true;
    if (machine_.memory[i] == 0) break;
  }
}

}  // namespace decmach::analysis
