// The debugger's engine: one program run that goes forward a step at a time
// or in bursts, stopping at breakpoints and watchpoints, and backwards to any
// step of the recent past, console included. Every front end moves it the
// same way: start(motion), then resume(budget) until the motion has arrived.
//
// Going back is exact. The run is recorded as checkpoints, a copy of the
// whole state (memory, registers, the character cell, the input position and
// the source's conditions, the output length) every so many steps (History;
// the blocks of memory that the steps since the checkpoint before left alone
// are shared with it); every byte of input is kept. A step back restores the nearest checkpoint at
// or before the step wanted and runs forward from it to that step, reading
// the kept bytes and discarding the output it makes again. The machine is
// deterministic given its input, so that run passes through exactly the
// states of the first. The machine and its console are a Session's (over an
// input queue, which keeps the input, and memory output). A forward run with
// at most breakpoints without conditions to look at is the session's own
// budget runs from one checkpoint to the next; the rest (conditions,
// watchpoints, next, finish, until-io, and the replays) run the loop with an
// observer of the engine's.
#pragma once

#include <bitset>
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/run_checks.h"
#include "debugger/expression.h"
#include "debugger/input_log.h"
#include "machine/console_services.h"
#include "machine/faults.h"
#include "machine/machine_state.h"
#include "session/session.h"

namespace decmach::debugger {

enum class StopKind {
  Start,            // nothing has run yet
  Stepped,          // the steps asked for have run (or were undone)
  Breakpoint,
  Watchpoint,
  Returned,         // next or finish: the subroutine returned
  ConsoleAhead,     // until-io: the next instruction reads or writes the console
  Halted,
  Faulted,
  WaitingForInput,  // the next instruction reads input that has not been given yet
  Interrupted,
  OldestStep,       // going back reached the oldest recorded step
  RunLimit,         // a forward run made as many steps as one run may
  OutputLimit,      // the output kept has reached the kept-bytes limit: no further forward
  InputLimit,       // the program waits for input, and the input kept has reached the limit
  Ended,            // nothing ran: the program has halted or faulted already
  Check,            // a run-time check found fault with the next instruction (the checker's latest finding)
};

// How a motion ended, with what it met on the way. Made by its constructor
// for the plain kinds and by the named ones for the rest.
struct Stop {
  StopKind kind = StopKind::Stepped;
  int point = 0;  // the breakpoint's or watchpoint's number
  Word oldValue = 0;  // a watchpoint's value before and after the step
  Word newValue = 0;
  bool reads = false;  // ConsoleAhead, WaitingForInput: a read rather than a write
  std::string conditionError;  // a breakpoint whose condition could not be evaluated

  Stop() = default;
  explicit Stop(StopKind k) : kind(k), reads(k == StopKind::WaitingForInput) {}
  static Stop breakpoint(int id, std::string conditionError = {}) {
    Stop s(StopKind::Breakpoint);
    s.point = id;
    s.conditionError = std::move(conditionError);
    return s;
  }
  static Stop watchpoint(int id, Word oldValue, Word newValue) {
    Stop s(StopKind::Watchpoint);
    s.point = id;
    s.oldValue = oldValue;
    s.newValue = newValue;
    return s;
  }
  static Stop consoleAhead(bool reads) {
    Stop s(StopKind::ConsoleAhead);
    s.reads = reads;
    return s;
  }
};

// What a front end asks the engine to do. Forward motions run in as many
// resumes as their budgets need; the backward ones arrive in one.
enum class MotionKind {
  Step,             // `count` steps
  Continue,         // until something stops the run
  Next,             // `count` steps, each Call of a subroutine until it returns
  Finish,           // until the current subroutine returns
  StepOut,          // Finish; one step when no Call is on the stack
  UntilConsole,     // until before the next console read or write
  Back,             // `count` steps backwards
  ReverseContinue,  // back to the latest earlier breakpoint or watchpoint hit
  ReverseNext,      // one step back, over a whole subroutine call
  ReverseFinish,    // back to the Call of the current subroutine
  Goto,             // to step `count` of the recorded run, stopping at nothing
};

struct Motion {
  MotionKind kind = MotionKind::Step;
  std::uint64_t count = 1;
  // A breakpoint at the instruction the motion starts on is passed (a
  // motion stopped there before); false for a front end that stops there now.
  bool passBreakpoint = true;
};

enum class WatchKind { Word, Acc, Sp };

// Which of the times a breakpoint is reached (its condition holding) stop
// the run: every one, the Nth only, the Nth and later, or every Nth.
struct HitCondition {
  enum class Kind { Always, Exactly, AtLeast, Every };
  Kind kind = Kind::Always;
  std::uint64_t n = 0;
  bool holds(std::uint64_t passes) const {
    switch (kind) {
      case Kind::Exactly: return passes == n;
      case Kind::AtLeast: return passes >= n;
      case Kind::Every: return n != 0 && passes % n == 0;
      default: return true;
    }
  }
};

struct Breakpoint {
  int id = 0;
  Word address = 0;
  std::optional<Expression> condition;
  std::uint64_t hits = 0;  // the stops it made
  HitCondition hitCondition;
  std::uint64_t passes = 0;  // the times a forward run reached it with its condition holding
  // A logpoint: instead of stopping, its message goes to the BreakpointLog.
  std::optional<std::string> logMessage;
};

// Where the logpoints' messages go, as a forward run passes them.
class BreakpointLog {
 public:
  virtual ~BreakpointLog() = default;
  virtual void logpoint(const Breakpoint& b, const StateView& state) = 0;
};

struct Watchpoint {
  int id = 0;
  WatchKind kind = WatchKind::Word;
  Word address = 0;  // for WatchKind::Word
  std::uint64_t hits = 0;
};

// Where the program's output goes as it is produced (never again when a
// step back and forward makes it anew).
class OutputEcho {
 public:
  virtual ~OutputEcho() = default;
  virtual void programOutput(std::string_view bytes) = 0;
};

// Asked when the program is about to read and the input given so far does
// not complete the read: give more (or close the input) and return true to go
// on, or return false to stop the run there.
class InputSupplier {
 public:
  virtual ~InputSupplier() = default;
  virtual bool waitForInput(InputLog& input) = 0;
};

// A place whose value the questions follow: a word of memory, acc or sp.
struct Place {
  WatchKind kind = WatchKind::Word;
  Word address = 0;  // for WatchKind::Word
  friend bool operator==(const Place&, const Place&) = default;
};

// A change of a place's value: by the step numbered `step` (it ran from the
// state at `step` to the one at step + 1), or by hand in the state at `step`.
struct Change {
  std::uint64_t step = 0;
  Word pc = 0;           // where the step ran
  Word instruction = 0;  // the word it ran
  Word oldValue = 0;
  Word newValue = 0;
  bool byHand = false;
};

// Where a value came from: the step that last wrote it (stored it, or
// computed it into a register, changed or not) and what that step combined,
// followed back to where each value entered the run.
struct Origin {
  enum class Kind {
    Step,           // change.step computed it from `inputs` (none when the depth ran out)
    Constant,       // the constant in change.instruction
    ConsoleRead,    // read from the input by change.step: inputBytes at inputOffset
    CharacterCell,  // a ReadChar that got no character: what the cell held
    ReturnAddress,  // a Call stored the address of its own word
    Loaded,         // as the program loaded it
    ByHand,         // set by hand in the state at change.step
    BeforeHistory,  // it last changed before the oldest recorded step (change.step)
  };
  Kind kind = Kind::Loaded;
  Place place;
  Word value = 0;
  Change change;
  std::uint64_t inputOffset = 0;  // ConsoleRead: the first byte's offset in the input, from 0
  std::string inputBytes;
  // Step: the places the instruction combined and their values then (acc
  // first), and where each came from while the depth lasts.
  std::vector<std::pair<Place, Word>> combined;
  std::vector<Origin> inputs;
};

template <bool kChecked>
class StepObserver;
class ChangeRecorder;

// How the run is recorded: a checkpoint every `interval` steps; the oldest
// forgotten once `reach` steps lie after the next one; and, when
// `mostCheckpoints` is not 0, once there are more than that, the interval
// doubles and the checkpoints off it go (a bounded number, ever further
// apart, and the whole run reachable). Going back costs a replay of at most
// one interval; a search backwards (reverse-continue, -next, -finish) holds a
// few words per step of the interval it searches.
struct History {
  std::uint64_t interval = 4096;
  std::uint64_t reach = 10'000'000;
  std::size_t mostCheckpoints = 0;
};

class Engine {
 public:
  // The default History's.
  static constexpr std::uint64_t kCheckpointInterval = History{}.interval;
  static constexpr std::uint64_t kDefaultHistory = History{}.reach;
  // The most bytes of the program's output, and of its input, that a run
  // keeps (all of both are kept, to go back over them). A forward run stops
  // once the output has reached it, within one checkpoint interval's writes,
  // and runs no further until a step back or a restart shortens the output;
  // a read that waits stops the run once the input has reached it.
  static constexpr std::uint64_t kDefaultKeptLimit = std::uint64_t{64} << 20;

  // A run of the program in `loaded` from its pc, acc and sp.
  explicit Engine(const MachineState& loaded);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void setEcho(OutputEcho* echo) { echo_ = echo; }
  void setInputSupplier(InputSupplier* supplier) { inputSupplier_ = supplier; }
  // A flag that, once set, ends a forward run at the next checkpoint boundary
  // (the front end sets it from a signal handler and clears it).
  void setInterrupt(const volatile std::sig_atomic_t* flag) { interrupt_ = flag; }
  // Run-time checks for the forward runs (none: nullptr): a finding stops
  // the run before its instruction (StopKind::Check) when the checker's
  // settings say so. Replays and searches backwards do not check.
  void setChecker(analysis::RunChecker* checker) { checker_ = checker; }
  analysis::RunChecker* checker() const { return checker_; }
  // At least this many of the latest steps stay reachable backwards.
  void setHistoryLimit(std::uint64_t steps) { history_.reach = steps; }
  // How the run from now on is recorded (the checkpoints so far stay).
  void setHistory(const History& history);
  const History& history() const { return history_; }
  // The steps between checkpoints now (thinning makes it grow).
  std::uint64_t checkpointInterval() const { return interval_; }
  // A forward run stops after this many steps at most (none by default): a
  // front end that cannot interrupt a run bounds it so.
  void setRunLimit(std::uint64_t steps) { runLimit_ = steps; }
  void setKeptLimit(std::uint64_t bytes) { keptLimit_ = bytes; }
  std::uint64_t keptLimit() const { return keptLimit_; }

  InputLog& input() { return input_; }
  // Different input for the rest of the run: what the program has not read
  // yet is replaced (the recorded future is cut off with it).
  void replaceUnreadInput(std::string_view bytes, bool closed);
  const InputLog& input() const { return input_; }

  // The state now.
  std::uint64_t step() const { return step_; }
  const MachineState& state() const { return session_.machine(); }
  StateView view() const;
  std::int8_t charCell() const;
  std::uint64_t inputPosition() const;
  bool inputAtEnd() const;
  bool inputFailed() const;
  std::uint64_t outputLength() const;
  std::string output();  // everything the program has written so far
  // The same without a copy (each move of the engine leaves the output
  // flushed), valid until the engine runs or goes back.
  std::string_view outputText() const { return session_.memoryOutput().text(); }
  bool ended() const { return end_ != End::None; }
  bool halted() const { return end_ == End::Halted; }
  Fault fault() const { return fault_; }  // when ended by a fault
  // The address of the instruction that halted or faulted.
  Word lastAddress() const { return wrapSubtract(state().pc, 1); }

  // The history.
  std::uint64_t oldestStep() const;
  // What the checkpoints hold, a block of memory that several share counted once.
  std::size_t historyBytes() const;

  // Motions. start() sets one up; resume() runs it for at most `budget`
  // steps and returns its stop once it has arrived, or nothing when the
  // budget ran out first (resume again to go on). A forward motion stops
  // early at a breakpoint, a watchpoint, the end of the program, input that
  // is not there yet, or the interrupt flag. WaitingForInput leaves the
  // motion under way: resume once the input has come. A breakpoint never
  // stops the motion's first step, unless the motion says otherwise; the
  // rest of its rules (the depth of the calls for next and finish, the
  // steps left) are the engine's, however the budgets cut the motion.
  void start(const Motion& motion);
  std::optional<Stop> resume(std::uint64_t budget = UINT64_MAX);
  bool moving() const { return motion_.active; }
  void cancelMotion() { motion_.active = false; }
  // start() and resume() to the end.
  Stop move(const Motion& motion);

  // The same, one motion each.
  Stop stepForward(std::uint64_t count, bool passBreakpoint = true) {
    return move({MotionKind::Step, count, passBreakpoint});
  }
  Stop continueForward() { return move({MotionKind::Continue}); }
  Stop next() { return move({MotionKind::Next}); }
  Stop finish() { return move({MotionKind::Finish}); }
  Stop untilConsole() { return move({MotionKind::UntilConsole}); }
  Stop back(std::uint64_t count) { return move({MotionKind::Back, count}); }
  Stop reverseContinue() { return move({MotionKind::ReverseContinue}); }
  Stop reverseNext() { return move({MotionKind::ReverseNext}); }
  Stop reverseFinish() { return move({MotionKind::ReverseFinish}); }

  // The furthest step the recorded run has reached (changes by hand cut it
  // back to where they were made).
  std::uint64_t furthestStep() const { return furthest_; }
  // Whether the stack holds the return address of a Call of a subroutine.
  bool insideCall() const;

  // Questions about the recorded run (each leaves the engine where it was).
  // The latest change of a place before the state now; the latest `most`
  // of them, the latest first, as far back as the history reaches; where
  // its value now came from, followed `depth` steps back (1: the step that
  // made it only).
  std::optional<Change> lastChange(const Place& place);
  std::vector<Change> changes(const Place& place, std::size_t most);
  Origin origin(const Place& place, int depth);
  // The step that wrote byte `byte` of the program's output, or read byte
  // `byte` of its input (counting from 1), within the recorded run.
  std::optional<std::uint64_t> stepWritingOutput(std::uint64_t byte);
  std::optional<std::uint64_t> stepReadingInput(std::uint64_t byte);
  // The latest step before now that ran the instruction at `address`.
  std::optional<std::uint64_t> lastStepAt(Word address);
  // The value of a place now.
  Word valueOf(const Place& place) const;

  // Starts the run again from the loaded program, with the same input.
  void restart();

  // Changes by hand; each cuts off the recorded future (the input given for
  // it included).
  void setAcc(Word value);
  void setPc(Word value);
  void setSp(Word value);
  void setWord(Word address, Word value);

  int addBreakpoint(Word address, std::optional<Expression> condition, HitCondition hitCondition = {},
                    std::optional<std::string> logMessage = std::nullopt);
  void setBreakpointLog(BreakpointLog* log) { log_ = log; }
  int addWatchpoint(WatchKind kind, Word address = 0);
  bool deletePoint(int id);
  void deleteAllPoints();
  const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }
  const std::vector<Watchpoint>& watchpoints() const { return watchpoints_; }
  // The value a watchpoint looks at, now.
  Word watchedValue(const Watchpoint& w) const;

  // The run's internals, for the run loop's observer.
  struct Checkpoint;
  struct StepMark;
  struct ChangeEvent;
  class Return;
  template <bool kChecked>
  friend class StepObserver;
  friend class ChangeRecorder;
  friend class Return;
  // The places the questions follow: words 0..899, then acc and sp.
  static constexpr int kAccPlace = kMemorySize;
  static constexpr int kSpPlace = kMemorySize + 1;
  static constexpr std::size_t kPlaces = kMemorySize + 2;

 private:
  enum class End { None, Halted, Faulted };
  enum class DepthRule { None, NotDeeper, Shallower };

  // A forward motion under way, between resumes.
  struct MotionState {
    MotionKind kind = MotionKind::Step;
    bool active = false;
    std::uint64_t remaining = 0;  // the steps it may still take
    std::uint64_t nexts = 0;      // Next: the steps over Calls still to take
    bool limited = false;         // the run limit cut `remaining`
    bool ranAny = false;          // a step of it has run
    bool passHere = true;         // the breakpoint at pc is passed
    bool beforeConsole = false;   // stops before a console read or write
    std::optional<Word> returnDepth;  // stops once the depth is at most this
    Word depth = 0;               // Calls minus Returns since it started
  };
  // What a forward run looks at besides the step count.
  enum class RunMode { Fast, Checked, Replay, Record };
  struct HandChange {
    std::uint64_t step;
    int place;
    Word oldValue;
    Word newValue;
  };

  MachineState& machine() { return session_.machine(); }
  void showOutput(bool replay);
  Checkpoint checkpointNow() const;
  void load(const Checkpoint& c);
  void pushCheckpoint();
  void restoreTo(std::uint64_t target);
  std::size_t checkpointAtOrBefore(std::uint64_t step) const;
  Stop runForward(std::uint64_t steps, RunMode mode, MotionState* motion, std::vector<StepMark>* marks,
                  ChangeRecorder* recorder = nullptr);
  // The questions' replays (engine_questions.cpp).
  std::uint64_t segmentEnd(std::size_t index) const;
  void recordSegment(std::size_t index, std::uint64_t end, std::vector<ChangeEvent>& events, Word watchPc = -1,
                     std::vector<std::uint64_t>* stepsAtPc = nullptr);
  std::optional<Change> latestChange(int place, std::uint64_t before, std::size_t handChanges, bool writes);
  Origin originAt(int place, std::uint64_t at, int depth);
  std::optional<std::uint64_t> stepCrossing(std::uint64_t byte, bool output);
  void noteHandChange(int place, Word oldValue, Word newValue);
  std::optional<Stop> resumeForward(std::uint64_t budget);
  Stop finishForward(Stop stop);
  std::uint64_t toNextCheckpoint() const { return interval_ - step_ % interval_; }
  bool breakpointAt(Word pc) const;
  Stop reverseSearch(DepthRule rule);
  void replayMarks(std::size_t index, std::uint64_t end, std::vector<StepMark>& marks);
  void cutFuture();
  void rebuildBreakTable();
  int breakpointHit(Word pc, const StateView& view, std::string& error, bool forward);

  Session session_;
  InputLog input_;
  std::uint64_t shown_ = 0;  // the output bytes the echo has had
  std::uint64_t step_ = 0;
  End end_ = End::None;
  Fault fault_ = Fault::BadOpcode;
  std::unique_ptr<Checkpoint> initial_;
  std::deque<Checkpoint> checkpoints_;
  History history_;
  std::uint64_t interval_ = History{}.interval;
  std::uint64_t runLimit_ = UINT64_MAX;
  std::uint64_t keptLimit_ = kDefaultKeptLimit;

  OutputEcho* echo_ = nullptr;
  InputSupplier* inputSupplier_ = nullptr;
  BreakpointLog* log_ = nullptr;
  const volatile std::sig_atomic_t* interrupt_ = nullptr;
  analysis::RunChecker* checker_ = nullptr;

  std::vector<Breakpoint> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  std::bitset<kDecodedSize> breakAt_;
  bool conditions_ = false;  // a breakpoint has a condition
  int nextPointId_ = 1;

  MotionState motion_;
  std::uint64_t furthest_ = 0;
  std::vector<HandChange> handChanges_;  // in the order they were made
};

}  // namespace decmach::debugger
