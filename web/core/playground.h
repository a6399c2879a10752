// One program in the playground: its memory image and a run of it through
// the debugger's engine (resumable slices over input fed by the page,
// breakpoints, going back), with the stops the page's worker knows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/program_text.h"
#include "analysis/run_checks.h"
#include "debugger/engine.h"
#include "machine/faults.h"
#include "machine/machine_state.h"
#include "session/session.h"
#include "program/run_ending.h"

namespace decmach::web {

using tools::MemoryImage;

class Playground {
 public:
  // How the page records a run: a checkpoint every `checkpointInterval`
  // steps at first, at most 64 of them, twice as far apart each time they
  // fill up, so that the whole run can be gone back over.
  explicit Playground(std::uint64_t checkpointInterval = 1 << 16);
  ~Playground();

  // A new program: the run starts again on this image; the input sent so far
  // is kept and will be read again from its start.
  void load(const MemoryImage& image);
  // The run starts again on the loaded image: output cleared, steps 0, the
  // input read again from its start.
  void reset();

  // More input. Sent after the input was ended, it goes before the end: the
  // run goes on where no read has met the end yet, and starts again where
  // one has.
  void sendInput(std::string_view bytes);
  void endInput();
  // The input goes on again after the bytes sent (as sendInput's rule).
  void reopenInput();
  // Replaces all the input with `bytes`, more to come, and starts again.
  void replaceInput(std::string_view bytes);
  const std::string& inputSent() const { return input_; }
  bool inputEnded() const { return inputEnded_; }
  // How many of the input bytes the program has taken.
  std::uint64_t inputTaken() const;

  void setBreakpoint(Word address, bool on);
  void clearBreakpoints();

  // Runs up to `budget` steps. Stops before an instruction at a breakpoint
  // (StoppedByObserver), except as the first step after stopping at that
  // same breakpoint. Once the run has ended (halted or faulted) it stays so
  // until reset.
  Stop run(std::uint64_t budget);
  // One step, whatever the breakpoints.
  Stop step();

  // The motions that take more than a step, the engine's, run by run() in
  // slices until they reach their goal (StoppedByObserver, reachedGoal()
  // true) or stop early as a run does. Any other move cancels them.
  enum class Motion {
    Over,  // one step; a Call of a subroutine runs until it has returned
    Out,   // until the subroutine running now has returned (a step outside one)
    To,    // until pc is `address` (a run to the cursor)
  };
  void startMotion(Motion motion, Word address = 0);
  bool inMotion() const { return motion_.has_value(); }
  // Ends a motion of these under way (one paused, say): the next run() is a
  // plain run.
  void stopMotion();
  // The last stop was the goal of a motion rather than a breakpoint.
  bool reachedGoal() const { return reachedGoal_; }
  // Goes back one step: the machine, the console, the input position and the
  // output are as they were before the last step ran. False at step 0.
  bool back();
  // The addresses of the words that the last step changed, in address
  // order (found by going back a step and running it again).
  std::vector<Word> changedByLastStep();

  const MachineState& state() const { return engine_->state(); }
  std::uint64_t steps() const { return engine_->step(); }
  // Every byte the program has written (valid until the run goes on).
  std::string_view output() const { return engine_->outputText(); }
  bool ended() const { return engine_->ended(); }
  Stop lastStop() const { return last_; }
  // The fault that ended the run (meaningful when lastStop() is Faulted).
  Fault fault() const { return engine_->fault(); }
  // How the run ended, once it has; and the word the page marks: the one
  // that halted or faulted (pc is one past it), else pc.
  std::optional<program::RunEnding> ending() const;
  // When the next word is a ReadString about to throw away a line sent that
  // is not empty: the note that says so (program/console_hints.h); empty
  // otherwise.
  std::string readStringNote() const;
  Word currentAddress() const;

  // Time travel over the recorded run (time_travel.cpp): the furthest step
  // it reached; going to a step of it; the step that wrote byte `byte` of
  // the output (from 1); where a value came from, as the debugger's why
  // tree; up to `most` steps that wrote output (or read input), spread over
  // its bytes, for the timeline's marks.
  std::uint64_t furthestStep() const { return engine_->furthestStep(); }
  void gotoStep(std::uint64_t step);
  std::optional<std::uint64_t> stepWritingOutput(std::uint64_t byte) { return engine_->stepWritingOutput(byte); }
  std::string why(const debugger::Place& place, int depth, const debugger::ProgramSymbols& symbols);
  std::vector<std::uint64_t> consoleMarks(bool output, std::size_t most);
  // The run-time checks, on or off, over the loaded program's notes (set
  // again after each load): a finding stops the run before its instruction
  // as a breakpoint does (StoppedByObserver, with checkStop() true).
  void setChecks(bool on, const tools::DebugInfo& notes);
  bool checkStop() const { return checkStop_; }
  // The last stop's finding, as one line ("check run-data: step 3 at ...").
  std::string checkText() const;
  // How often each word has run, from the start to the step the run is at
  // (after Back too): the run again from its start, counted, over the same
  // input (playground_counts.cpp).
  std::vector<std::uint64_t> countsSoFar() const;

 private:
  static constexpr std::size_t kMostCheckpoints = 64;

  struct Goal {
    Motion motion = Motion::Over;
    Word address = 0;  // To: where the run stops
    int point = 0;     // To: the engine's breakpoint there, 0 where the user has one
  };

  void restart();
  void cancelMotion();
  void inputChanged();
  Stop translate(const std::optional<debugger::Stop>& stop);

  MemoryImage image_{};
  std::string input_;
  bool inputEnded_ = false;
  debugger::History history_;
  std::unique_ptr<debugger::Engine> engine_;
  std::map<Word, int> breakpoints_;  // address -> the engine's breakpoint
  Stop last_ = Stop::BudgetUsed;
  std::optional<Goal> motion_;
  bool reachedGoal_ = false;
  tools::DebugInfo checkNotes_;
  std::unique_ptr<analysis::RunChecker> checker_;  // with the checks on, over the engine's machine
  bool checksOn_ = false;
  bool checkStop_ = false;
  // The heat map's counting run, kept to go on from while the run only goes
  // forward over the same program and input (playground_counts.cpp).
  struct CountingRun;
  mutable std::shared_ptr<CountingRun> counting_;
};

}  // namespace decmach::web
