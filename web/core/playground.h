// One program in the playground: its memory image, the run of the machine
// over it in steps that can be resumed, the console's input queue and output,
// breakpoints, and a step back.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "machine/console_services.h"
#include "machine/faults.h"
#include "machine/machine_state.h"
#include "streams/output_buffer.h"
#include "web/core/input_queue.h"

namespace decmach::web {

using Image = std::array<Word, kMemorySize>;

enum class Stop {
  Halted,           // a Halt ran
  Faulted,          // a fault ended the run; its message is in the output
  BudgetUsed,       // the steps asked for have run
  Breakpoint,       // the next instruction is at a breakpoint
  WaitingForInput,  // the next instruction reads input that has not been sent yet
};

class Playground {
 public:
  Playground();

  // A new program: the run starts again on this image; the input sent so far
  // is kept and will be read again from its start.
  void load(const Image& image);
  // The run starts again on the loaded image: output cleared, steps 0, the
  // input read again from its start.
  void reset();

  void sendInput(std::string_view bytes);
  // Replaces all the input with `bytes`, more to come, and starts the run again.
  void replaceInput(std::string_view bytes);
  void endInput();
  const InputQueue& input() const { return queue_; }
  // How many of the input bytes the program has taken.
  std::size_t inputTaken() const;

  void setBreakpoint(Word address, bool on);
  void clearBreakpoints() { breakpoints_.reset(); }

  // Runs up to `budget` steps. Stops before an instruction at a breakpoint,
  // except as the first step after stopping at that same breakpoint. Once the
  // run has ended (halted or faulted) it stays so until reset.
  Stop run(std::uint64_t budget);
  // One step, whatever the breakpoints.
  Stop step();
  // Goes back one step: the machine, the console and the input position are
  // as they were before the last step ran. False at step 0.
  bool back();

  const MachineState& state() const { return state_; }
  std::uint64_t steps() const { return steps_; }
  const std::string& output() const { return sink_.text; }
  bool ended() const { return ended_; }
  Stop lastStop() const { return last_; }
  // The fault that ended the run (meaningful when lastStop() is Faulted).
  Fault fault() const { return fault_; }
  Word faultAt() const { return faultAt_; }

 private:
  void restart();
  Stop runSteps(std::uint64_t budget, bool honourBreakpoints);

  Image image_{};
  MachineState state_;
  InputQueue queue_;
  StringWriter sink_;
  std::unique_ptr<OutputBuffer> output_;
  std::unique_ptr<CharSource> source_;
  std::unique_ptr<Console> console_;
  std::bitset<kDecodedSize> breakpoints_;
  std::uint64_t steps_ = 0;
  bool ended_ = false;
  Stop last_ = Stop::BudgetUsed;
  Fault fault_ = Fault::BadOpcode;
  Word faultAt_ = 0;
};

}  // namespace decmach::web
