// One program in the playground: its memory image, a session that runs it in
// resumable slices over an input queue fed by the page, breakpoints, and a
// step back.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/program_text.h"
#include "machine/faults.h"
#include "machine/machine_state.h"
#include "session/session.h"
#include "streams/text_readers.h"

namespace decmach::web {

using tools::MemoryImage;

class Playground {
 public:
  // A run keeps a checkpoint every `checkpointInterval` steps (the interval
  // doubles as the run grows long), from which Back replays to the step
  // before.
  explicit Playground(std::uint64_t checkpointInterval = 1 << 16);
  ~Playground();

  // A new program: the run starts again on this image; the input sent so far
  // is kept and will be read again from its start.
  void load(const MemoryImage& image);
  // The run starts again on the loaded image: output cleared, steps 0, the
  // input read again from its start.
  void reset();

  void sendInput(std::string_view bytes);
  void endInput();
  // Replaces all the input with `bytes`, more to come, and starts again.
  void replaceInput(std::string_view bytes);
  const std::string& inputSent() const { return input_; }
  bool inputEnded() const { return inputEnded_; }
  // How many of the input bytes the program has taken.
  std::uint64_t inputTaken() const;

  void setBreakpoint(Word address, bool on);
  void clearBreakpoints() { breakpoints_.reset(); }

  // Runs up to `budget` steps. Stops before an instruction at a breakpoint
  // (StoppedByObserver),
  // except as the first step after stopping at that same breakpoint. Once the
  // run has ended (halted or faulted) it stays so until reset.
  Stop run(std::uint64_t budget);
  // One step, whatever the breakpoints.
  Stop step();
  // Goes back one step: the machine, the console, the input position and the
  // output are as they were before the last step ran. False at step 0.
  bool back();
  // The addresses of the words that the last step changed, in address
  // order (found by going back a step and running it again).
  std::vector<Word> changedByLastStep();

  const MachineState& state() const;
  std::uint64_t steps() const { return base_ + session_->steps(); }
  // Every byte the program has written.
  std::string_view output() const;
  bool ended() const { return last_ == Stop::Halted || last_ == Stop::Faulted; }
  Stop lastStop() const { return last_; }
  // The fault that ended the run (meaningful when lastStop() is Faulted).
  Fault fault() const;
  Word faultAt() const;

 private:
  // The state between two steps, from which the run can go on.
  struct Checkpoint {
    std::uint64_t steps = 0;
    MemoryImage memory{};
    Word pc = 0, acc = 0, sp = 0;
    std::int8_t ascii = 0;
    std::array<char, kLineCapacity> line{};
    InputPosition input;
    std::uint64_t outputSize = 0;
  };
  static constexpr std::size_t kMostCheckpoints = 64;

  void restart();
  void newSession();
  Stop runSteps(std::uint64_t budget, bool honourBreakpoints);
  Stop runSlice(std::uint64_t budget, bool honourBreakpoints, bool passBreakpoint);
  void takeCheckpoint();
  void restore(const Checkpoint& checkpoint);

  MemoryImage image_{};
  std::string input_;
  bool inputEnded_ = false;
  std::unique_ptr<Session> session_;
  std::uint64_t base_ = 0;  // the steps before the session's first
  std::bitset<kDecodedSize> breakpoints_;
  Stop last_ = Stop::BudgetUsed;
  std::uint64_t firstInterval_;
  std::uint64_t interval_;
  std::vector<Checkpoint> checkpoints_;  // in step order, none at step 0
};

}  // namespace decmach::web
