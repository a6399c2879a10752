// Run-time checks: things a program may do that the machine allows and that
// are almost always a mistake (running data, reading a word nothing wrote,
// returning to an address no Call pushed, ...). An observer of the session's
// run, as the counts are; every front end that checks a run uses this one.
//
// The checks that need to know what each word is (code, data, nothing) use
// the assembler's notes and are skipped without them; the others always run.
// Each finding is about the instruction that is about to run: a front end
// that stops at findings (a debugger) stops before it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/notes.h"
#include "machine/machine_state.h"
#include "session/session.h"

namespace decmach::analysis {

enum class Check : std::uint8_t {
  RunData,           // executing a word placed by `word` or `string`
  RunUnplaced,       // executing a word that no statement placed and nothing wrote
  ReadUnwritten,     // reading a word that no statement placed and nothing wrote yet
  SelfModify,        // a Store over a word placed as an instruction
  StackIntoProgram,  // a Push or Call that stores into a word the program placed
  ReturnWithoutCall, // a Return to an address that no Call pushed there
  StringWithoutEnd,  // PrintString of a string whose 0 is not among the placed words
  ReadStringOverCode,// ReadString storing over instructions
};
inline constexpr std::size_t kCheckCount = 8;

// "run-data", "return-without-call", ...: the name in the lines and the guide.
std::string_view checkName(Check check);
// Whether the check needs the notes.
bool checkNeedsNotes(Check check);

struct Finding {
  Check check;
  std::uint64_t step = 0;  // the step about to run (1 for the first)
  Word pc = 0;             // the instruction's address
  Word address = 0;        // the word it is about
  std::string why;
};

struct CheckSettings {
  bool selfModify = true;  // false: writing over code is no finding (--allow-self-modify)
  // A finding stops the run (the observer says no) before the instruction it
  // is about, or before the next one for what a ReadString stored. Going on
  // runs it: each finding is made once.
  bool stop = false;
};

// One line: "check run-data: step 12 at 005 loop+2 (sum.s:7): ..." naming
// the instruction's address with what the notes know.
std::string formatFinding(const Finding& finding, const tools::DebugInfo& notes);

class RunChecker final : public RunObserver {
 public:
  // `machine` is the session's (its registers as a run starts); `notes` must
  // outlive the checker. The checker goes on across the session's runs.
  RunChecker(const MachineState& machine, const tools::DebugInfo& notes, CheckSettings settings = {});

  bool beforeStep(Word pc) override {
    ++steps_;
    // Most steps run an instruction placed as one that touches no memory.
    if (inMemory(pc) && look_[static_cast<std::size_t>(pc)]) [[unlikely]]
      slowStep(pc, machine_.memory[static_cast<std::size_t>(pc)]);
    if (stopPending_) [[unlikely]]
      return stopHere();
    return true;
  }
  void afterStep(Word at, Word acc, Word sp) override {
    acc_ = acc;
    sp_ = sp;
    if (readStringAt_) [[unlikely]]
      afterReadString(at);
  }

  // The findings so far, in step order. Each check reports an address once
  // (a loop that reads the same unwritten word is one finding).
  const std::vector<Finding>& findings() const { return findings_; }
  // The registers as the machine holds them, and the steps run so far: a
  // front end that moves the run otherwise between runs (a debugger going
  // back, or set) tells the checker before it runs again.
  void resync();
  // Forgets the run (its findings too): the program starts again.
  void restart();
  void resync(std::uint64_t stepsRun) {
    steps_ = stepsRun;
    resync();
  }

 private:
  enum Kind : std::uint8_t { kNothing, kCode, kData, kString };
  bool placed(Word a) const { return kind_[static_cast<std::size_t>(a)] != kNothing; }
  bool known(Word a) const { return placed(a) || written_.test(static_cast<std::size_t>(a)); }
  void find(Check check, Word pc, Word address, std::string why);
  void slowStep(Word pc, Word word);
  void noteRead(Word pc, Word address, std::string_view what);
  void noteWrite(Word pc, Word address, bool byStack);
  void checkString(Word pc);
  bool stopHere();
  void afterReadString(Word at);
  void lookAgain();  // look_ from memory as it is

  const MachineState& machine_;
  bool haveNotes_ = false;
  CheckSettings settings_;
  std::array<Kind, kMemorySize> kind_{};
  std::bitset<kMemorySize> written_;
  // The words whose steps are looked at: all but the instructions placed as
  // such that touch no memory (and any word written).
  std::array<bool, kMemorySize> look_{};
  // The return addresses that Calls pushed, by the word they were pushed to.
  std::bitset<kMemorySize> pushedByCall_;
  std::array<Word, kMemorySize> pushedValue_{};
  std::array<std::bitset<kMemorySize>, kCheckCount> reported_;
  std::vector<Finding> findings_;
  std::uint64_t steps_ = 0;
  Word acc_ = 0;
  Word sp_ = 0;
  std::optional<Word> readStringAt_;  // a ReadString's start, checked once it ran
  bool stopPending_ = false;  // a finding with settings_.stop: the run stops before the next step
};

}  // namespace decmach::analysis
