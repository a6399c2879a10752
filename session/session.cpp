#include "session/session.h"

#include <unistd.h>

#include <algorithm>

#include "machine/run_loop.h"
#include "machine/run_program.h"
#include "session/input_wait.h"
#include "session/session_watch.h"
#include "streams/fd_streams.h"
#include "streams/text_readers.h"

namespace decmach {

namespace {

std::unique_ptr<ByteReader> fdReaderFor(const SessionInput& in) {
  if (in.kind != SessionInput::Kind::Descriptor) return nullptr;
  return std::make_unique<FdReader>(in.fd);
}

std::unique_ptr<ByteWriter> fdWriterFor(const SessionOutput& out) {
  if (out.kind != SessionOutput::Kind::Descriptor) return nullptr;
  return std::make_unique<FdWriter>(out.fd);
}

}  // namespace

Session::Session(SessionInput in, SessionOutput out)
    : inputKind_(in.kind),
      memory_(out.kind != SessionOutput::Kind::Discard),
      fdReader_(fdReaderFor(in)),
      queueReader_(std::make_unique<QueueReader>(queue_, in.chunk)),
      fdWriter_(fdWriterFor(out)),
      // On a terminal every line is shown as soon as it is complete.
      output_(fdWriter_ ? *fdWriter_ : memory_,
              out.kind == SessionOutput::Kind::Descriptor && ::isatty(out.fd) == 1),
      // The input is tied to the output: whatever was written is on its way
      // before a read waits.
      input_(fdReader_ ? *fdReader_ : *queueReader_, LineEnds::Raw, &output_),
      console_(input_, output_) {
  if (in.kind == SessionInput::Kind::Bytes) {
    queue_.feed(in.text);
    queue_.close();
  }
}

Session::~Session() = default;

void Session::onInputInterrupted(std::function<void()> call) {
  // The reader over a descriptor is always an FdReader.
  if (fdReader_) static_cast<FdReader&>(*fdReader_).onInterrupted(std::move(call));
}

LoadResult Session::startUp(const char* argument) {
  if (argument != nullptr) return loadFile(argument);
  output_.write("File to read from:  ");
  return loadFile(readWord(input_));
}

LoadResult Session::loadFile(const std::string& name) {
  fileName_ = name;
  loaded_ = loadProgram(state_, name, output_);
  return *loaded_;
}

LoadResult Session::loadText(std::string_view text) {
  MemoryReader reader(text);
  CharSource source(reader, LineEnds::Text);
  loaded_ = loadProgramText(state_, source, output_);
  return *loaded_;
}

bool Session::over() const {
  return lastStop_ == Stop::Halted || lastStop_ == Stop::Faulted || lastStop_ == Stop::LoadFailed;
}

namespace {

// What a run asks before each instruction besides the budget and the input.
struct NoCheck {
  static constexpr bool kStepsOnly = true;
  bool beforeStep(Word) { return true; }
  void afterStep(Word, Word, Word) {}
};

struct ObserverCheck {
  RunObserver* user;
  bool beforeStep(Word pc) { return user->beforeStep(pc); }
  void afterStep(Word at, Word acc, Word sp) { user->afterStep(at, acc, sp); }
};

}  // namespace

bool Session::readWaits(Word pc, Word sp) const {
  if (!inMemory(pc)) return false;
  // Asked before every instruction: the loop's decoded entry, when it holds
  // one for the word as it is (compiled code writes memory without it),
  // answers without decoding the word again.
  const auto a = static_cast<std::size_t>(pc);
  const Handler handler =
      state_.memory[a] == state_.decodedFrom[a] ? state_.decoded[a].handler : Handler::Undecoded;
  const ConsoleRead read = handler == Handler::Undecoded ? consoleReadOf(state_.memory[a])
                                                         : consoleReadOf(handler);
  if (read == ConsoleRead::None || !input_.good()) return false;
  // A service Call with no room for its return address faults before it reads.
  if (read != ConsoleRead::Char && !(sp >= 1 && sp <= kMemorySize)) return false;
  const std::string_view bytes = queue_.bytes();
  const auto taken = static_cast<std::size_t>(inputPosition().taken);
  // (A queue cut back below the position has nothing left to read.)
  return !readIsComplete(read, bytes.substr(std::min(taken, bytes.size())));
}

Stop Session::run() {
  const bool mayWait = inputKind_ == SessionInput::Kind::Queue && !queue_.closed();
  if (mayWait || over() || loaded_ == LoadResult::BadRecord) return run(kNoBudget);
  stepsCounted_ = false;
  return finishRun(runProgram(state_, console_), Stop::Halted);
}

Stop Session::run(std::uint64_t budget) {
  return runCompiledCode(budget, nullptr);
}

Stop Session::runUpTo(std::uint64_t budget) {
  if (inputKind_ == SessionInput::Kind::Queue && !queue_.closed()) return run(budget);
  if (over()) return lastStop_;
  if (loaded_ == LoadResult::BadRecord) return lastStop_ = Stop::LoadFailed;
  if (!compiled_) compiled_ = std::make_unique<CompiledRuns>();
  std::uint64_t left = budget;
  const RunResult result = compiled_->runUpTo(state_, console_, left);
  steps_ += budget - left;
  return finishRun(result, Stop::BudgetUsed);
}

Stop Session::runCompiledCode(std::uint64_t budget, const std::bitset<kDecodedSize>* breakpoints) {
  if (over()) return lastStop_;
  if (loaded_ == LoadResult::BadRecord) return lastStop_ = Stop::LoadFailed;
  if (!compiled_) compiled_ = std::make_unique<CompiledRuns>();
  // Over an open queue a read may have to wait: the code stops before every
  // console read, and one whose input has all arrived runs on its own here.
  const bool mayWait = inputKind_ == SessionInput::Kind::Queue && !queue_.closed();
  std::uint64_t left = budget;
  for (;;) {
    const std::uint64_t before = left;
    const RunResult result = compiled_->run(state_, console_, left, {breakpoints, mayWait});
    steps_ += before - left;
    if (result.end != RunEnd::Stopped) return finishRun(result, Stop::BudgetUsed);
    // The budget first, then a read that waits (also where the budget
    // ran out: the wait is the reason), then a breakpoint.
    const bool waits = mayWait && readWaits(state_.pc, state_.sp);
    if (waits) return finishRun(result, Stop::WaitingForInput);
    if (left == 0) return finishRun(result, Stop::BudgetUsed);
    const auto pc = static_cast<std::uint32_t>(state_.pc);
    if (breakpoints != nullptr && pc < kDecodedSize && (*breakpoints)[pc])
      return finishRun(result, Stop::StoppedByObserver);
    const Stop one = runWith(NoCheck{}, 1);
    --left;
    if (one != Stop::BudgetUsed || left == 0) return one;
  }
}

Stop Session::run(RunObserver& observer, std::uint64_t budget) {
  return runWith(ObserverCheck{&observer}, budget);
}

Stop Session::run(const std::bitset<kDecodedSize>& breakpoints, bool passFirst, std::uint64_t budget) {
  const auto pc = static_cast<std::uint32_t>(state_.pc);
  if (passFirst && budget != 0 && pc < kDecodedSize && breakpoints[pc]) {
    // The first step on its own, so that the table is all the loop asks.
    const std::uint64_t before = steps_;
    const Stop first = runWith(NoCheck{}, 1);
    if (first != Stop::BudgetUsed || steps_ == before || budget == 1) return first;
    --budget;
  }
  return runCompiledCode(budget, &breakpoints);
}

Stop Session::finishRun(const RunResult& result, Stop stopped) {
  switch (result.end) {
    case RunEnd::Halted: lastStop_ = Stop::Halted; break;
    case RunEnd::Faulted:
      lastStop_ = Stop::Faulted;
      fault_ = result.fault;
      break;
    case RunEnd::Stopped: lastStop_ = stopped; break;
  }
  return lastStop_;
}

int Session::exitStatus() {
  output_.flush();
  const bool failed = (loaded_ && *loaded_ != LoadResult::Loaded) || lastStop_ == Stop::Faulted;
  return failed || output_.lost() ? 1 : 0;
}

InputPosition Session::inputPosition() const {
  if (fdReader_) return {0, input_.atEnd(), input_.failed()};  // no position kept
  return {queueReader_->position() - input_.buffered(), input_.atEnd(), input_.failed()};
}

void Session::restoreInputPosition(const InputPosition& position) {
  if (fdReader_) return;
  queueReader_->seek(static_cast<std::size_t>(position.taken));
  input_.restart(position.atEnd, position.failed);
}

SessionSnapshot Session::snapshot() {
  output_.flush();
  return {state_,        console_.ascii, console_.string, inputPosition(), memory_.total(),
          steps_,        lastStop_,      fault_};
}

void Session::restore(const SessionSnapshot& snapshot) {
  output_.flush();
  // Memory and registers; the decoded entries stay, checked against memory
  // when the next run starts (most words of a program are as they were).
  state_.memory = snapshot.machine.memory;
  state_.pc = snapshot.machine.pc;
  state_.acc = snapshot.machine.acc;
  state_.sp = snapshot.machine.sp;
  console_.ascii = snapshot.ascii;
  console_.string = snapshot.string;
  restoreInputPosition(snapshot.input);
  memory_.seek(snapshot.outputTotal);
  steps_ = snapshot.steps;
  lastStop_ = snapshot.lastStop;
  fault_ = snapshot.fault;
}

}  // namespace decmach
