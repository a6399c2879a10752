// One run of the machine, the way every front end runs it: the machine, its
// console streams and its console; loading; a run that can be cut into pieces
// and resumed; why it stopped; the exit status.
//
//   Session session(SessionInput::descriptor(STDIN_FILENO),
//                   SessionOutput::descriptor(STDOUT_FILENO));
//   session.startUp(argv[1]);
//   session.run();
//   return session.exitStatus();
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "loader/load_program.h"
#include "machine/console_services.h"
#include "machine/faults.h"
#include "machine/jit/run_compiled.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"
#include "session/input_queue.h"
#include "session/memory_output.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"
#include "streams/text_readers.h"

namespace decmach {

// Where the console's input comes from.
struct SessionInput {
  enum class Kind {
    Descriptor,  // blocking reads from a file descriptor
    Bytes,       // the given bytes, then the end of input
    Queue,       // an InputQueue (Session::inputQueue) fed between runs
  };
  static SessionInput descriptor(int fd) { return {Kind::Descriptor, fd, {}, SIZE_MAX}; }
  // `chunk` bounds each read of the bytes (small chunks exercise the refills).
  static SessionInput bytes(std::string bytes, std::size_t chunk = SIZE_MAX) {
    return {Kind::Bytes, -1, std::move(bytes), chunk};
  }
  static SessionInput queue() { return {Kind::Queue, -1, {}, SIZE_MAX}; }

  Kind kind;
  int fd;
  std::string text;
  std::size_t chunk;
};

// Where the console's output goes.
struct SessionOutput {
  enum class Kind {
    Descriptor,  // a file descriptor; a terminal gets each line at once
    Memory,      // a MemoryOutput (Session::memoryOutput)
    Discard,     // counted by a MemoryOutput and dropped (benchmarks)
  };
  static SessionOutput descriptor(int fd) { return {Kind::Descriptor, fd}; }
  static SessionOutput memory() { return {Kind::Memory, -1}; }
  static SessionOutput discard() { return {Kind::Discard, -1}; }

  Kind kind;
  int fd;
};

// Why a run stopped.
enum class Stop {
  Halted,             // a Halt ran; the run is over
  Faulted,            // a fault was reported on the console; the run is over
  BudgetUsed,         // the step budget ran out before the next instruction
  StoppedByObserver,  // the observer's beforeStep said no (a breakpoint)
  WaitingForInput,    // over an open queue: the next instruction is a console
                      // read whose input has not all arrived; it has not run
  LoadFailed,         // a bad record ended loading: the program is not run
};

// Watches a run instruction by instruction (tracers, debuggers).
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before the instruction at `pc` runs (pc may lie outside memory: the fetch
  // that faults there is a step too); false stops the run with it not run.
  virtual bool beforeStep(Word pc) = 0;
  // After it ran: `at` is its address, acc and sp the registers after it.
  virtual void afterStep(Word at, Word acc, Word sp) = 0;
};

// A position of the console input: the bytes taken and the source's
// conditions (good when neither is set).
struct InputPosition {
  std::uint64_t taken = 0;
  bool atEnd = false;
  bool failed = false;
  friend bool operator==(const InputPosition&, const InputPosition&) = default;
};

// Everything a run has changed, for going back to it: over queue or bytes
// input and memory output only.
struct SessionSnapshot {
  MachineState machine;
  std::int8_t ascii = 0;
  std::array<char, kLineCapacity> string{};
  InputPosition input;
  std::uint64_t outputTotal = 0;
  std::uint64_t steps = 0;
  Stop lastStop = Stop::BudgetUsed;
  std::optional<Fault> fault;
};

class Session {
 public:
  static constexpr std::uint64_t kNoBudget = UINT64_MAX;

  Session(SessionInput input, SessionOutput output);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Loading, once per session (memory may also be written directly instead).
  // decmach's start-up: the file named by `argument` when there is one, else
  // the name that the console gives after the prompt "File to read from:  ".
  // (Over an open queue the name is read from what has arrived: feed it
  // first, or load by name or text.)
  LoadResult startUp(const char* argument);
  // The file called `name`, opened by exactly that name.
  LoadResult loadFile(const std::string& name);
  // Over a descriptor: called each time a signal interrupts a console read,
  // before the read is tried again (a front end that ends on a signal).
  void onInputInterrupted(std::function<void()> call);

  // The name of the file that startUp or loadFile loaded (or tried to).
  const std::string& fileName() const { return fileName_; }
  // A program text in memory, read as a file's text would be.
  LoadResult loadText(std::string_view text);

  // Runs from the machine's pc until it halts, faults or, with a budget, has
  // run `budget` instructions more; with an observer, until it says stop.
  // Resumable: each run goes on where the last one stopped, and once the
  // run is over (Halted, Faulted, LoadFailed) run returns that again.
  // The plain run() is the machine's own loop, at full speed; a run with a
  // budget only, or a budget and a table of breakpoints, runs compiled code
  // that counts its steps, kept from one such run to the next (over an open
  // queue it leaves the code before each console read, to see whether the
  // read must wait).
  Stop run();
  Stop run(std::uint64_t budget);
  // At most `budget` instructions, perhaps fewer (BudgetUsed all the same):
  // compiled code may stop where the budget ends inside a straight line of
  // the program. For a front end that runs in stretches of its own, whose
  // ends need not be exact (over an open queue this is run(budget)).
  Stop runUpTo(std::uint64_t budget);
  Stop run(RunObserver& observer, std::uint64_t budget = kNoBudget);
  // Stops (StoppedByObserver) before an instruction whose address is set in
  // `breakpoints`, except the first one when `passFirst` (going on from a
  // breakpoint): a debugger's breakpoints at the cost of a table look-up.
  Stop run(const std::bitset<kDecodedSize>& breakpoints, bool passFirst, std::uint64_t budget = kNoBudget);
  // As run(observer, budget), with the observer's own type known: its
  // beforeStep and afterStep are called directly, not through RunObserver
  // (the counts and checks of the tools, at every step). Defined in
  // session/observed_run.h, which only the code that runs so includes.
  template <class Observer>
  Stop runObservedBy(Observer& observer, std::uint64_t budget = kNoBudget);

  // The last stop, and the fault when it was Faulted.
  Stop lastStop() const { return lastStop_; }
  std::optional<Fault> fault() const { return fault_; }
  bool over() const;

  // The exit status of the run: 1 when a failure was reported (the file could
  // not be opened, a bad record, a fault) or output was lost, 0 otherwise.
  // Flushes the output first.
  int exitStatus();
  void flush() { output_.flush(); }

  // Instructions run so far by runs with a budget or an observer (a plain
  // run() does not count them: stepsCounted() is then false).
  std::uint64_t steps() const { return steps_; }
  bool stepsCounted() const { return stepsCounted_; }

  MachineState& machine() { return state_; }
  const MachineState& machine() const { return state_; }
  Console& console() { return console_; }
  const Console& console() const { return console_; }
  CharSource& input() { return input_; }
  OutputBuffer& output() { return output_; }
  const OutputBuffer& output() const { return output_; }
  // Over SessionInput::queue() (and bytes, which sit in a closed queue).
  InputQueue& inputQueue() { return queue_; }
  // Over SessionOutput::memory(); flush() first to see every byte.
  MemoryOutput& memoryOutput() { return memory_; }
  const MemoryOutput& memoryOutput() const { return memory_; }

  // Over queue or bytes input: where the console input stands, and going
  // back to such a position (a debugger stepping back). The console's
  // character cell and line buffer are the caller's to restore.
  InputPosition inputPosition() const;
  void restoreInputPosition(const InputPosition& position);

  // The whole state of the run, and going back to it (a debugger stepping
  // back, or forward again to a state it recorded): the machine, the
  // console, the input position, the output (as long as it was then: the
  // bytes after it are kept, for going forward again), the step count and
  // the last stop. Only
  // over queue or bytes input and memory output; the output bytes already
  // taken from the MemoryOutput stay taken.
  SessionSnapshot snapshot();
  void restore(const SessionSnapshot& snapshot);

  // True when the instruction at `pc` (with the stack at `sp`) is a console
  // read whose input has not all arrived in the queue: over an open queue a
  // run stops before it. For a front end that runs the loop itself.
  bool readWaits(Word pc, Word sp) const;

 private:
  template <bool kWaits, class Check>
  struct Watch;
  template <class Check>
  Stop runWith(Check check, std::uint64_t budget);
  Stop finishRun(const RunResult& result, Stop stopped);
  // A budget run as compiled code, stopping before the breakpoints when
  // given.
  Stop runCompiledCode(std::uint64_t budget, const std::bitset<kDecodedSize>* breakpoints);

  SessionInput::Kind inputKind_;
  InputQueue queue_;
  MemoryOutput memory_;
  std::unique_ptr<ByteReader> fdReader_;
  std::unique_ptr<QueueReader> queueReader_;
  std::unique_ptr<ByteWriter> fdWriter_;
  OutputBuffer output_;
  CharSource input_;
  Console console_;
  MachineState state_;

  std::unique_ptr<CompiledRuns> compiled_;  // made at the first budget run

  std::optional<LoadResult> loaded_;
  std::string fileName_;
  Stop lastStop_ = Stop::BudgetUsed;
  std::optional<Fault> fault_;
  std::uint64_t steps_ = 0;
  bool stepsCounted_ = true;
};

}  // namespace decmach
