// The debugger's engine. The differential tests drive random programs with
// random moves forward and backward and check every state they stop in
// against a fresh run of the same program to the same step, and every
// answer to the questions against a replay that records every change; the
// other tests
// pin down the console's replay, changes by hand, the history's reach and
// the searches backwards.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "debugger/engine.h"
#include "session/session.h"
#include "tests/support/harness.h"

namespace decmach::testing {
namespace {

using debugger::Engine;
using debugger::InputLog;
using debugger::Stop;
using debugger::StopKind;

// Everything a state of the run is, taken the same way from a fresh run and
// from the engine.
struct Observed {
  std::array<Word, kMemorySize> memory{};
  Word pc = 0;
  Word acc = 0;
  Word sp = 0;
  int cell = 0;
  std::uint64_t inputPosition = 0;
  bool inputAtEnd = false;
  bool inputFailed = false;
  std::string output;
  bool ended = false;
  bool operator==(const Observed&) const = default;
};

std::string describe(const Observed& o) {
  std::string text = "pc=" + std::to_string(o.pc) + " acc=" + std::to_string(o.acc) + " sp=" + std::to_string(o.sp) +
                     " cell=" + std::to_string(o.cell) + " input=" + std::to_string(o.inputPosition) +
                     (o.inputAtEnd ? " end" : "") + (o.inputFailed ? " failed" : "") + (o.ended ? " ended" : "") +
                     " output=" + std::to_string(o.output.size()) + " bytes";
  return text;
}

// The program run afresh from its start for `steps` steps (fewer if it ends).
Observed freshRun(const MachineState& loaded, std::string_view input, std::uint64_t steps) {
  Session fresh(SessionInput::bytes(std::string(input)), SessionOutput::memory());
  fresh.machine().memory = loaded.memory;
  const decmach::Stop stop = fresh.run(steps);
  fresh.flush();
  const MachineState& m = fresh.machine();
  const InputPosition in = fresh.inputPosition();
  return {m.memory, m.pc, m.acc, m.sp, fresh.console().ascii, in.taken, in.atEnd, in.failed,
          std::string(fresh.memoryOutput().text()), stop == decmach::Stop::Halted || stop == decmach::Stop::Faulted};
}

Observed engineState(Engine& e) {
  const MachineState& m = e.state();
  return {m.memory, m.pc, m.acc, m.sp, e.charCell(), e.inputPosition(), e.inputAtEnd(), e.inputFailed(),
          e.output(), e.ended()};
}

// Random programs that run long: a main loop (0..29) that jumps back to its
// start, a subroutine (30..39) it calls, data (40..59, with a pointer into
// it at 58) and a string area from 60. The loop loads, stores, computes,
// branches forward, pushes and pops, reads and writes the console; now and
// then it stores into its own code or meets a word that is no instruction.
MachineState randomProgram(std::mt19937& rng) {
  MachineState m;
  auto pick = [&rng](int n) { return static_cast<Word>(rng() % static_cast<unsigned>(n)); };
  auto data = [&pick] { return 40 + pick(18); };
  // Fills [from, end) with statements, some of them two words long.
  auto fill = [&](Word from, Word end, bool mayCall) {
    int pushed = 0;
    for (Word a = from; a < end; ++a) {
      auto put = [&m, &a](Word w) { m.memory[static_cast<std::size_t>(a)] = w; };
      const bool room = a + 1 < end;
      switch (pick(20)) {
        case 0: put(instr(Opcode::Load, data())); break;
        case 1: put(instr(Opcode::Store, pick(25) == 0 ? pick(30) : data())); break;
        case 2: put(instr(Opcode::Add, data())); break;
        case 3: put(instr(Opcode::Subtract, data())); break;
        case 4: put(instr(Opcode::Multiply, data())); break;
        case 5: put(instr(Opcode::Divide, data())); break;
        case 6: put(instr(Opcode::LoadImmediate, pick(200))); break;
        case 7: put(instr(Opcode::LoadIndirect, 58)); break;
        case 8: put(instr(Opcode::StoreIndirect, 58)); break;
        case 9: put(instr(Opcode::ReadChar)); break;
        case 10: put(instr(Opcode::WriteChar)); break;
        case 11:
          put(instr(static_cast<Opcode>(static_cast<Word>(Opcode::JumpIfPositive) + pick(3)),
                    a + 1 + pick(std::max<Word>(1, end - a - 1))));
          break;
        case 12: put(mayCall ? instr(Opcode::Call, 30) : instr(Opcode::NoOp)); break;
        case 13: put(instr(Opcode::Push)); ++pushed; break;
        case 14: put(pushed > 0 ? instr(Opcode::Pop) : instr(Opcode::NoOp)); pushed -= pushed > 0; break;
        case 15: put(call(Service::PrintNumber)); break;
        case 16: put(call(Service::ReadNumber)); break;
        case 17:
          if (!room) break;
          put(instr(Opcode::LoadImmediate, 60));
          ++a;
          put(call(pick(2) == 0 ? Service::ReadString : Service::PrintString));
          break;
        case 18: put(pick(40) == 0 ? static_cast<Word>(rng()) : instr(Opcode::NoOp)); break;
        default: put(pick(60) == 0 ? instr(Opcode::Halt) : instr(Opcode::NoOp)); break;
      }
    }
  };
  fill(0, 29, true);
  m.memory[29] = instr(Opcode::Jump, 0);
  fill(30, 39, false);
  m.memory[39] = instr(Opcode::Return);
  for (Word a = 40; a < 58; ++a) m.memory[static_cast<std::size_t>(a)] = pick(4) == 0 ? -1 - pick(3) : 1 + pick(9);
  m.memory[58] = 40 + pick(18);
  return m;
}

// Any words at all near the start: runs that fault in odd places.
MachineState wildProgram(std::mt19937& rng) {
  MachineState m;
  for (Word a = 0; a < 48; ++a) {
    const auto p = static_cast<unsigned>(rng() % 10);
    m.memory[static_cast<std::size_t>(a)] =
        p < 2 ? static_cast<Word>(rng()) : static_cast<Word>(rng() % 21) * 1000 + static_cast<Word>(rng() % 64);
  }
  return m;
}

std::string randomInput(std::mt19937& rng, std::size_t size) {
  const std::string_view alphabet = "0123456789  -+\n\nabcXYZ\t";
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s += alphabet[rng() % alphabet.size()];
  return s;
}

// Gives the input in small pieces when the program waits, then ends it.
class PieceByPiece : public debugger::InputSupplier {
 public:
  PieceByPiece(std::string all, std::mt19937& rng) : all_(std::move(all)), rng_(rng) {}
  bool waitForInput(InputLog& input) override {
    ++asked;
    if (given_ >= all_.size()) {
      input.close();
      return true;
    }
    const std::size_t n = std::min<std::size_t>(1 + rng_() % 6, all_.size() - given_);
    input.append(std::string_view(all_).substr(given_, n));
    given_ += n;
    return true;
  }
  int asked = 0;

 private:
  std::string all_;
  std::size_t given_ = 0;
  std::mt19937& rng_;
};

void expectMatchesFreshRun(Engine& e, const MachineState& program, const std::string& context) {
  const Observed fresh = freshRun(program, e.input().bytes(), e.step());
  const Observed here = engineState(e);
  ASSERT_EQ(here, fresh) << context << "\n engine: " << describe(here) << "\n fresh:  " << describe(fresh);
}

TEST(DebuggerEngine, RandomMovesMatchFreshRuns) {
  std::mt19937 rng(20261220);
  for (int program = 0; program < 60; ++program) {
    const MachineState loaded = program % 6 == 5 ? wildProgram(rng) : randomProgram(rng);
    Engine e(loaded);
    e.setRunLimit(50000);  // most random programs never end
    // Some record sparsely and thin the checkpoints as the run grows.
    if (program % 7 == 3) e.setHistory({7, UINT64_MAX, 5});
    const bool interactive = program % 2 == 1;
    PieceByPiece feeder(randomInput(rng, 300), rng);
    if (interactive) {
      e.setInputSupplier(&feeder);
    } else {
      e.input().append(randomInput(rng, 300));
      e.input().close();
    }
    if (program % 3 == 0) e.addBreakpoint(static_cast<Word>(rng() % 48), std::nullopt);
    if (program % 4 == 0) e.addWatchpoint(debugger::WatchKind::Word, static_cast<Word>(rng() % 64));
    if (program % 5 == 0) e.addWatchpoint(debugger::WatchKind::Sp);
    std::string moves;
    for (int move = 0; move < 40; ++move) {
      const auto kind = static_cast<unsigned>(rng() % 11);
      const std::uint64_t n = 1 + rng() % (rng() % 4 == 0 ? 20000 : 30);
      switch (kind) {
        case 0: e.stepForward(n); moves += " step " + std::to_string(n); break;
        case 1: e.stepForward(n, false); moves += " slice " + std::to_string(n); break;
        case 2: e.continueForward(); moves += " continue"; break;
        case 3: e.next(); moves += " next"; break;
        case 4: e.finish(); moves += " finish"; break;
        case 5: case 6: e.back(n); moves += " back " + std::to_string(n); break;
        case 7: e.reverseContinue(); moves += " reverse-continue"; break;
        case 8: e.reverseNext(); moves += " reverse-next"; break;
        case 9: e.reverseFinish(); moves += " reverse-finish"; break;
        default: {
          // A motion resumed with small budgets, as a front end runs it in slices.
          static constexpr debugger::MotionKind kinds[] = {debugger::MotionKind::Continue, debugger::MotionKind::Next,
                                                          debugger::MotionKind::Finish, debugger::MotionKind::StepOut,
                                                          debugger::MotionKind::UntilConsole};
          const debugger::Motion motion{kinds[rng() % 5], 1 + rng() % 3};
          const std::uint64_t from = e.step();
          e.start(motion);
          std::optional<Stop> sliced;
          std::uint64_t slices = 0;
          for (; !(sliced = e.resume(1 + rng() % 7)); ++slices) {}
          const std::uint64_t slicedEnd = e.step();
          moves += " motion " + std::to_string(static_cast<int>(motion.kind)) + " in " + std::to_string(slices) +
                   " slices";
          // The same motion in one piece ends where the slices did.
          e.move({debugger::MotionKind::Goto, from});
          const Stop whole = e.move(motion);
          ASSERT_EQ(e.step(), slicedEnd) << moves;
          ASSERT_EQ(whole.kind, sliced->kind) << moves;
          break;
        }
      }
      expectMatchesFreshRun(e, loaded, "program " + std::to_string(program) + " after" + moves);
      if (HasFatalFailure()) return;
    }
  }
}

// A plain replay of the run that records every write: the program run
// afresh one step at a time, every state kept. A step writes what its
// instruction stores into (acc for the loads, the arithmetic, ReadChar, Pop
// and a ReadNumber that reads a number; sp for Push, Pop, Return and a Call
// of a subroutine; the word a Store, StoreIndirect, Push or Call stores
// into) unless it faults, and whatever changed.
struct Recorded {
  struct State {
    std::array<Word, kMemorySize> memory{};
    Word pc = 0;
    Word acc = 0;
    Word sp = 0;
    std::uint64_t output = 0;
    std::uint64_t input = 0;
    bool failed = false;
  };
  struct Write {
    std::uint64_t step;
    debugger::Place place;
    Word oldValue;
    Word newValue;
  };
  std::vector<State> states;  // states[s]: before step s
  std::vector<Write> writes;

  Recorded(const MachineState& loaded, std::string_view input, std::uint64_t steps) {
    Session fresh(SessionInput::bytes(std::string(input)), SessionOutput::memory());
    fresh.machine().memory = loaded.memory;
    auto now = [&fresh] {
      fresh.flush();
      const MachineState& m = fresh.machine();
      return State{m.memory, m.pc, m.acc, m.sp, fresh.memoryOutput().total(), fresh.inputPosition().taken,
                   fresh.inputPosition().failed};
    };
    states.push_back(now());
    for (std::uint64_t s = 0; s < steps; ++s) {
      const decmach::Stop stop = fresh.run(1);
      states.push_back(now());
      const State& a = states[states.size() - 2];
      const State& b = states.back();
      const bool ran = stop != decmach::Stop::Faulted && inMemory(a.pc);
      const Word word = inMemory(a.pc) ? a.memory[static_cast<std::size_t>(a.pc)] : 0;
      const Word op = opcodeOf(word);
      const Word operand = operandOf(word);
      const bool call = op == 16;
      const bool service = call && serviceOf(operand).has_value();
      const bool accWritten = ran && (op == 1 || op == 2 || op == 3 || (op >= 6 && op <= 10) || op == 19 ||
                                      (call && operand == 950 && !b.failed));
      const bool spWritten = ran && (op == 17 || op == 18 || op == 19 || (call && !service));
      Word target = -1;
      if (ran && op == 4) target = operand;
      if (ran && op == 5 && inMemory(operand)) target = a.memory[static_cast<std::size_t>(operand)];
      if (ran && (op == 18 || call)) target = a.sp - 1;
      if (a.acc != b.acc || accWritten) writes.push_back({s, {debugger::WatchKind::Acc, 0}, a.acc, b.acc});
      if (a.sp != b.sp || spWritten) writes.push_back({s, {debugger::WatchKind::Sp, 0}, a.sp, b.sp});
      for (Word w = 0; w < kMemorySize; ++w)
        if (a.memory[static_cast<std::size_t>(w)] != b.memory[static_cast<std::size_t>(w)] || w == target)
          writes.push_back({s, {debugger::WatchKind::Word, w}, a.memory[static_cast<std::size_t>(w)],
                            b.memory[static_cast<std::size_t>(w)]});
      if (stop == decmach::Stop::Halted || stop == decmach::Stop::Faulted) break;
    }
  }

  // The latest writes of a place (or those that changed it) that the state
  // at `before` shows, from `oldest` on, the latest first.
  std::vector<Write> latest(const debugger::Place& place, std::uint64_t before, std::uint64_t oldest,
                            bool changesOnly) const {
    std::vector<Write> found;
    for (auto w = writes.rbegin(); w != writes.rend(); ++w)
      if (w->place == place && w->step < before && w->step >= oldest && (!changesOnly || w->oldValue != w->newValue))
        found.push_back(*w);
    return found;
  }
  std::vector<Write> changes(const debugger::Place& place, std::uint64_t before, std::uint64_t oldest) const {
    return latest(place, before, oldest, true);
  }
  Word valueAt(const debugger::Place& place, std::uint64_t step) const {
    const State& s = states[static_cast<std::size_t>(step)];
    if (place.kind == debugger::WatchKind::Acc) return s.acc;
    if (place.kind == debugger::WatchKind::Sp) return s.sp;
    return s.memory[static_cast<std::size_t>(place.address)];
  }
  // The step after which the output (or the input taken) first has `byte` bytes.
  std::optional<std::uint64_t> crossing(std::uint64_t byte, bool output, std::uint64_t oldest) const {
    for (std::size_t s = 0; s + 1 < states.size(); ++s)
      if ((output ? states[s + 1].output : states[s + 1].input) >= byte)
        return s >= oldest ? std::optional<std::uint64_t>(s) : std::nullopt;
    return std::nullopt;
  }
};

// Each node of a why tree against the recorded writes: the step that made
// the value, the value, and the values it combined as they were then.
void expectOrigin(const debugger::Origin& o, std::uint64_t at, const Recorded& r, std::uint64_t oldest,
                  const std::string& context) {
  using Kind = debugger::Origin::Kind;
  ASSERT_EQ(o.value, r.valueAt(o.place, at)) << context;
  const std::vector<Recorded::Write> changes = r.latest(o.place, at, oldest, false);
  if (changes.empty()) {
    ASSERT_TRUE(o.kind == Kind::Loaded || o.kind == Kind::BeforeHistory) << context;
    ASSERT_EQ(o.kind == Kind::Loaded, oldest == 0) << context;
    return;
  }
  ASSERT_EQ(o.change.step, changes[0].step) << context;
  ASSERT_EQ(o.change.newValue, changes[0].newValue) << context;
  for (std::size_t i = 0; i < o.combined.size(); ++i)
    ASSERT_EQ(o.combined[i].second, r.valueAt(o.combined[i].first, o.change.step)) << context << " input " << i;
  for (const debugger::Origin& input : o.inputs) expectOrigin(input, o.change.step, r, oldest, context + " <");
}

// The questions at random steps of random runs, each answer against the
// plain replay; the engine is where it was after each.
TEST(DebuggerEngine, QuestionsMatchAReplayThatRecordsEveryChange) {
  std::mt19937 rng(20270101);
  for (int program = 0; program < 72; ++program) {
    const MachineState loaded = program % 6 == 5 ? wildProgram(rng) : randomProgram(rng);
    const std::string input = randomInput(rng, 300);
    Engine e(loaded);
    // Checkpoints close together, thinned, or the history's reach short.
    if (program % 3 == 0) e.setHistory({16, UINT64_MAX, 0});
    if (program % 3 == 1) e.setHistory({7, UINT64_MAX, 5});
    if (program % 5 == 2) e.setHistory({32, 500, 0});
    e.input().append(input);
    e.input().close();
    e.stepForward(1 + rng() % 3000);
    const std::uint64_t furthest = e.step();
    const Recorded r(loaded, input, furthest);
    std::string context = "program " + std::to_string(program);
    for (int question = 0; question < 12; ++question) {
      const std::uint64_t oldest = e.oldestStep();
      const std::uint64_t at = oldest + rng() % (furthest - oldest + 1);
      e.move({debugger::MotionKind::Goto, at});
      ASSERT_EQ(e.step(), at) << context;
      const auto pick = rng() % 8;
      const debugger::Place place = pick == 0   ? debugger::Place{debugger::WatchKind::Acc, 0}
                                    : pick == 1 ? debugger::Place{debugger::WatchKind::Sp, 0}
                                    : pick == 2 ? debugger::Place{debugger::WatchKind::Word, static_cast<Word>(890 + rng() % 10)}
                                    : pick == 3 ? debugger::Place{debugger::WatchKind::Word, static_cast<Word>(rng() % 30)}
                                    : pick == 4 ? debugger::Place{debugger::WatchKind::Word, static_cast<Word>(60 + rng() % 10)}
                                                : debugger::Place{debugger::WatchKind::Word, static_cast<Word>(40 + rng() % 20)};
      context = "program " + std::to_string(program) + " at step " + std::to_string(at) + " place " +
                std::to_string(static_cast<int>(place.kind)) + ":" + std::to_string(place.address);
      const std::vector<Recorded::Write> expected = r.changes(place, at, oldest);
      const std::optional<debugger::Change> last = e.lastChange(place);
      ASSERT_EQ(last.has_value(), !expected.empty()) << context;
      if (last) {
        EXPECT_EQ(last->step, expected[0].step) << context;
        EXPECT_EQ(last->oldValue, expected[0].oldValue) << context;
        EXPECT_EQ(last->newValue, expected[0].newValue) << context;
      }
      const std::vector<debugger::Change> some = e.changes(place, 5);
      ASSERT_EQ(some.size(), std::min<std::size_t>(5, expected.size())) << context;
      for (std::size_t i = 0; i < some.size(); ++i) EXPECT_EQ(some[i].step, expected[i].step) << context;
      expectOrigin(e.origin(place, 4), at, r, oldest, context + " why");
      const std::uint64_t outputs = r.states.back().output;
      const std::uint64_t byte = 1 + rng() % (outputs + 2);
      EXPECT_EQ(e.stepWritingOutput(byte), r.crossing(byte, true, oldest)) << context << " output " << byte;
      const std::uint64_t inputs = r.states.back().input;
      const std::uint64_t read = 1 + rng() % (inputs + 2);
      EXPECT_EQ(e.stepReadingInput(read), r.crossing(read, false, oldest)) << context << " input " << read;
      const auto address = static_cast<Word>(rng() % 40);
      std::optional<std::uint64_t> ran;
      for (std::uint64_t step = at; step-- > oldest;)
        if (r.states[static_cast<std::size_t>(step)].pc == address) {
          ran = step;
          break;
        }
      EXPECT_EQ(e.lastStepAt(address), ran) << context << " last run of " << address;
      expectMatchesFreshRun(e, loaded, context + " after the questions");
      if (HasFatalFailure()) return;
    }
  }
}

MachineState programOf(const std::vector<Word>& words) {
  MachineState m;
  for (std::size_t i = 0; i < words.size(); ++i) m.memory[i] = words[i];
  return m;
}

// Counts how often the program had to wait.
class LineByLine : public debugger::InputSupplier {
 public:
  explicit LineByLine(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool waitForInput(InputLog& input) override {
    ++asked;
    if (next_ == lines_.size()) input.close();
    else input.append(lines_[next_++]);
    return true;
  }
  int asked = 0;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Reads characters and echoes each one; halts when a read gives the same
// character as the one before (as a read at the end of input does).
const std::vector<Word> kEcho = {
    instr(Opcode::NoOp),          // 0
    instr(Opcode::ReadChar),      // 1
    instr(Opcode::Store, 20),     // 2
    instr(Opcode::Subtract, 21),  // 3
    instr(Opcode::JumpIfZero, 9), // 4
    instr(Opcode::Load, 20),      // 5
    instr(Opcode::Store, 21),     // 6
    instr(Opcode::WriteChar),     // 7
    instr(Opcode::Jump, 1),       // 8
    instr(Opcode::Halt),          // 9
};

TEST(DebuggerEngine, GoingBackOverReadsAndWritesGivesTheSameBytesWithoutAskingAgain) {
  Engine e(programOf(kEcho));
  LineByLine lines({"ab\n", "c\n"});
  e.setInputSupplier(&lines);
  EXPECT_EQ(e.stepForward(8 + 8).kind, StopKind::Stepped);  // past the second ReadChar and its echo
  EXPECT_EQ(e.output(), "ab");
  EXPECT_EQ(lines.asked, 1);
  const std::uint64_t far = e.step();
  const Observed there = engineState(e);
  EXPECT_EQ(e.back(far).kind, StopKind::OldestStep);
  EXPECT_EQ(e.output(), "");
  EXPECT_EQ(e.inputPosition(), 0u);
  EXPECT_EQ(e.stepForward(far).kind, StopKind::Stepped);
  EXPECT_EQ(engineState(e), there);
  EXPECT_EQ(lines.asked, 1) << "the kept input was asked for again";
  // Forward past what was kept asks for the next line, once.
  e.continueForward();
  EXPECT_EQ(lines.asked, 3);  // "c\n", then the end of input
  EXPECT_TRUE(e.halted());
  EXPECT_EQ(e.output(), "abc");
}

TEST(DebuggerEngine, ReadsWaitWithoutAnInputWaitAndGoOnWhenFed) {
  Engine e(programOf(kEcho));
  EXPECT_EQ(e.stepForward(100).kind, StopKind::WaitingForInput);
  EXPECT_EQ(e.step(), 1u);  // the ReadChar has not run
  e.input().append("  ");   // white space does not complete ReadChar
  EXPECT_EQ(e.stepForward(100).kind, StopKind::WaitingForInput);
  EXPECT_EQ(e.step(), 1u);
  e.input().append("x");
  EXPECT_EQ(e.stepForward(7).kind, StopKind::Stepped);
  EXPECT_EQ(e.output(), "x");
  e.input().close();
  EXPECT_EQ(e.continueForward().kind, StopKind::Halted);
  expectMatchesFreshRun(e, programOf(kEcho), "after the end of input");
}

TEST(DebuggerEngine, ChangesByHandCutOffTheFuture) {
  // Counts acc up by one, for ever.
  const std::vector<Word> count = {instr(Opcode::Add, 10), instr(Opcode::Jump, 0), 0, 0, 0, 0, 0, 0, 0, 0, 1};
  Engine e(programOf(count));
  e.stepForward(10);
  EXPECT_EQ(e.state().acc, 5);
  e.setAcc(100);
  e.stepForward(2);
  EXPECT_EQ(e.state().acc, 101);
  e.back(2);
  EXPECT_EQ(e.state().acc, 100) << "the state set by hand is part of the history";
  e.back(1);
  EXPECT_EQ(e.state().acc, 5) << "going back before the change undoes it";
  e.stepForward(3);
  EXPECT_EQ(e.state().acc, 6) << "the future after the change was cut off";
  e.setWord(10, 7);
  e.stepForward(2);
  EXPECT_EQ(e.state().acc, 13);
}

TEST(DebuggerEngine, SetForgetsTheLinesTypedForTheCutFutureButKeepsTheOneBegun) {
  Engine e(programOf(kEcho));
  LineByLine lines({"ab\n", "cd\n", "ef\n"});
  e.setInputSupplier(&lines);
  e.stepForward(8 + 8 + 8 + 8);  // four characters read: "ab\nc"
  e.back(24);                    // before the second read
  e.setAcc(0);
  EXPECT_EQ(e.input().bytes(), "ab\n") << "the line begun stays as typed; the next came for the cut-off future";
  e.stepForward(8);
  EXPECT_EQ(lines.asked, 2) << "the rest of the line begun is read without asking";
  e.stepForward(8);
  EXPECT_EQ(lines.asked, 3) << "the line after it is asked for anew";
  EXPECT_EQ(e.input().bytes(), "ab\nef\n");
}

TEST(DebuggerEngine, DifferentInputReplacesWhatWasNotReadYet) {
  Engine e(programOf(kEcho));
  e.input().append("abc");
  e.input().close();
  e.stepForward(1 + 8 + 8);  // "a" and "b" echoed
  e.back(8);                 // before "b" is read
  e.replaceUnreadInput("xy", true);
  EXPECT_EQ(e.input().bytes(), "axy");
  e.continueForward();
  EXPECT_EQ(e.output(), "axy");
  EXPECT_TRUE(e.halted());
  expectMatchesFreshRun(e, programOf(kEcho), "after the new input");
}

TEST(DebuggerEngine, TheHistoryKeepsTheLatestStepsAndForgetsTheOldest) {
  const std::vector<Word> count = {instr(Opcode::Add, 10), instr(Opcode::Jump, 0), 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const MachineState program = programOf(count);
  Engine e(program);
  e.setHistoryLimit(20000);
  e.stepForward(200000);
  EXPECT_LE(e.oldestStep(), 200000u - 20000u);
  EXPECT_GE(e.oldestStep(), 200000u - 20000u - 2 * Engine::kCheckpointInterval);
  EXPECT_LE(e.historyBytes(), (20000 / Engine::kCheckpointInterval + 3) * (sizeof(Word) * kMemorySize + 64));
  EXPECT_EQ(e.back(1'000'000).kind, StopKind::OldestStep);
  EXPECT_EQ(e.step(), e.oldestStep());
  expectMatchesFreshRun(e, program, "at the oldest step");
}

// Thinning keeps a few checkpoints, ever further apart, and those of states
// no replay reaches (the one set by hand): every step stays reachable, exactly.
TEST(DebuggerEngine, ThinnedCheckpointsKeepEveryStepAndTheStatesSetByHand) {
  const std::vector<Word> loop = {instr(Opcode::Add, 10), instr(Opcode::Store, 11), instr(Opcode::Jump, 0),
                                  0, 0, 0, 0, 0, 0, 0, 3};
  Engine e(programOf(loop));
  e.setHistory({5, UINT64_MAX, 6});
  std::vector<Observed> seen{engineState(e)};
  for (std::uint64_t step = 1; step <= 600; ++step) {
    e.stepForward(1);
    if (step == 40) e.setAcc(1000);
    seen.push_back(engineState(e));
  }
  EXPECT_GE(e.checkpointInterval(), 80u);
  EXPECT_LE(e.historyBytes(), 8 * (sizeof(Word) * kMemorySize + 64));
  for (std::uint64_t step = 600; step-- > 0;) {
    ASSERT_EQ(e.back(1).kind, step == 0 ? StopKind::OldestStep : StopKind::Stepped);
    ASSERT_EQ(engineState(e), seen[step]) << "back to step " << step << ": " << describe(engineState(e));
    if (step % 50 == 0) {  // and forward again a little
      e.stepForward(7);
      ASSERT_EQ(engineState(e), seen[step + 7]) << "forward to step " << step + 7;
      e.back(7);
    }
  }
}

// A run in slices: a slice that ended on its budget just before a
// breakpoint is followed by one that stops there; a breakpoint on a read
// that waits stops the run before the wait does.
TEST(DebuggerEngine, SlicesStopAtTheBreakpointTheLastOneEndedBefore) {
  Engine e(programOf(kEcho));
  e.input().append("ab");
  const int read = e.addBreakpoint(1, std::nullopt);
  const int write = e.addBreakpoint(7, std::nullopt);
  const auto expectBreak = [&](const Stop& stop, int point, std::uint64_t step) {
    EXPECT_EQ(stop.kind, StopKind::Breakpoint);
    EXPECT_EQ(stop.point, point);
    EXPECT_EQ(e.step(), step);
  };
  EXPECT_EQ(e.stepForward(1).kind, StopKind::Stepped);
  expectBreak(e.stepForward(100, false), read, 1);
  EXPECT_EQ(e.stepForward(6).kind, StopKind::Stepped);  // on from it, to just before the WriteChar
  expectBreak(e.stepForward(100, false), write, 7);
  expectBreak(e.stepForward(100), read, 9);
  expectBreak(e.stepForward(100), write, 15);
  expectBreak(e.stepForward(100), read, 17);  // its input has not come: the breakpoint first
  EXPECT_EQ(e.stepForward(100).kind, StopKind::WaitingForInput);
  e.input().close();
  EXPECT_EQ(e.continueForward().kind, StopKind::Halted);
  EXPECT_EQ(e.output(), "ab");
  EXPECT_EQ(e.breakpoints()[0].hits, 3u);
}

// main: Call sub twice, then Halt; sub stores acc at 30 and calls leaf.
const std::vector<Word> kCalls = {
    instr(Opcode::LoadImmediate, 1),  // 0
    instr(Opcode::Call, 10),          // 1
    instr(Opcode::LoadImmediate, 2),  // 2
    instr(Opcode::Call, 10),          // 3
    instr(Opcode::Halt),              // 4
    0, 0, 0, 0, 0,
    instr(Opcode::Store, 30),         // 10: sub
    instr(Opcode::Call, 20),          // 11
    instr(Opcode::Return),            // 12
    0, 0, 0, 0, 0, 0, 0,
    instr(Opcode::Add, 31),           // 20: leaf
    instr(Opcode::Return),            // 21
};

// Gives every read that waits another line, for ever.
class EndlessLines : public debugger::InputSupplier {
 public:
  bool waitForInput(InputLog& input) override {
    input.append(std::string(99, 'x') + "\n");
    return true;
  }
};

TEST(DebuggerEngine, KeptOutputAndInputStopTheRunAtTheirLimit) {
  // A print loop left running: one byte every three steps.
  const std::vector<Word> printer = {instr(Opcode::LoadImmediate, 65), instr(Opcode::WriteChar), instr(Opcode::Jump, 0)};
  const MachineState program = programOf(printer);
  Engine e(program);
  e.setKeptLimit(1000);
  EXPECT_EQ(e.continueForward().kind, StopKind::OutputLimit);
  const std::uint64_t stoppedAt = e.step();
  EXPECT_GE(e.outputLength(), 1000u);
  EXPECT_LE(e.outputLength(), 1000u + Engine::kCheckpointInterval / 3 + 1);
  // No further forward, not even one step, until the output is shorter again.
  EXPECT_EQ(e.continueForward().kind, StopKind::OutputLimit);
  EXPECT_EQ(e.stepForward(1).kind, StopKind::OutputLimit);
  EXPECT_EQ(e.step(), stoppedAt);
  EXPECT_EQ(e.back(stoppedAt / 2).kind, StopKind::Stepped);  // to less than 1000 bytes
  EXPECT_EQ(e.stepForward(30).kind, StopKind::Stepped);
  expectMatchesFreshRun(e, program, "after the limit and a step back");
  e.restart();
  EXPECT_EQ(e.stepForward(30).kind, StopKind::Stepped);

  // A read loop fed without end, by a front end that asks or (no InputSupplier)
  // by one that feeds the queue itself.
  const std::vector<Word> reader = {instr(Opcode::ReadChar), instr(Opcode::Jump, 0)};
  Engine asks(programOf(reader));
  asks.setKeptLimit(1000);
  EndlessLines lines;
  asks.setInputSupplier(&lines);
  EXPECT_EQ(asks.continueForward().kind, StopKind::InputLimit);
  EXPECT_GE(asks.input().bytes().size(), 1000u);
  EXPECT_LT(asks.input().bytes().size(), 1100u);
  Engine fed(programOf(reader));
  fed.setKeptLimit(1000);
  fed.input().append(std::string(500, 'y'));
  EXPECT_EQ(fed.continueForward().kind, StopKind::WaitingForInput);
  fed.input().append(std::string(500, 'y'));
  EXPECT_EQ(fed.continueForward().kind, StopKind::InputLimit);
  EXPECT_EQ(fed.inputPosition(), 1000u);
}

TEST(DebuggerEngine, NextFinishAndTheirReversesFollowTheCalls) {
  Engine e(programOf(kCalls));
  e.stepForward(1);
  EXPECT_EQ(e.next().kind, StopKind::Stepped);  // over the whole Call
  EXPECT_EQ(e.state().pc, 2);
  EXPECT_EQ(e.step(), 7u);
  e.stepForward(3);  // into sub, at its Call of leaf
  EXPECT_EQ(e.state().pc, 11);
  e.stepForward(1);  // into leaf
  EXPECT_EQ(e.finish().kind, StopKind::Returned);
  EXPECT_EQ(e.state().pc, 12);
  EXPECT_EQ(e.reverseNext().kind, StopKind::Stepped);  // back over the Call of leaf
  EXPECT_EQ(e.state().pc, 11);
  EXPECT_EQ(e.reverseFinish().kind, StopKind::Stepped);  // back to the Call of sub
  EXPECT_EQ(e.state().pc, 3);
  EXPECT_EQ(e.step(), 8u);
  EXPECT_EQ(e.reverseNext().kind, StopKind::Stepped);
  EXPECT_EQ(e.state().pc, 2);
  EXPECT_EQ(e.reverseNext().kind, StopKind::Stepped);  // over the first call, back to its Call
  EXPECT_EQ(e.state().pc, 1);
  EXPECT_EQ(e.step(), 1u);
}

// Collects the logpoints' passes: the breakpoint and acc then.
class Logged : public debugger::BreakpointLog {
 public:
  void logpoint(const debugger::Breakpoint& b, const debugger::StateView& state) override {
    passes.push_back({b.id, state.acc});
  }
  std::vector<std::pair<int, Word>> passes;
};

// A hit condition counts the times the breakpoint is reached forward with
// its condition holding; a logpoint is told of each and stops nothing, going
// back neither.
TEST(DebuggerEngine, HitConditionsCountThePassesAndLogpointsNeverStop) {
  Engine e(programOf(kCalls));
  Logged log;
  e.setBreakpointLog(&log);
  const int logpoint = e.addBreakpoint(10, std::nullopt, {}, "acc is {acc}");
  const int second = e.addBreakpoint(20, std::nullopt, {debugger::HitCondition::Kind::Exactly, 2});
  Stop stop = e.continueForward();
  EXPECT_EQ(stop.kind, StopKind::Breakpoint);
  EXPECT_EQ(stop.point, second);
  EXPECT_EQ(e.state().acc, 2) << "the second call reached leaf";
  EXPECT_EQ(log.passes, (std::vector<std::pair<int, Word>>{{logpoint, 1}, {logpoint, 2}}));
  EXPECT_EQ(e.continueForward().kind, StopKind::Halted);  // the third time is no stop
  EXPECT_EQ(e.reverseContinue().kind, StopKind::Breakpoint) << "going back, every hit of the counted one";
  EXPECT_EQ(e.state().pc, 20);
  EXPECT_EQ(e.reverseContinue().kind, StopKind::Breakpoint);
  EXPECT_EQ(e.state().pc, 20);
  EXPECT_EQ(e.reverseContinue().kind, StopKind::OldestStep) << "the logpoint stops nothing";
  EXPECT_EQ(log.passes.size(), 2u);
}

TEST(DebuggerEngine, BreakpointsAndWatchpointsStopBothWays) {
  std::string error;
  Engine e(programOf(kCalls));
  const int store = e.addWatchpoint(debugger::WatchKind::Word, 30);
  const int twice = e.addBreakpoint(10, debugger::Expression::parse("acc == 2", {}, error));
  Stop stop = e.continueForward();
  EXPECT_EQ(stop.kind, StopKind::Watchpoint);
  EXPECT_EQ(stop.point, store);
  EXPECT_EQ(stop.oldValue, 0);
  EXPECT_EQ(stop.newValue, 1);
  stop = e.continueForward();
  EXPECT_EQ(stop.kind, StopKind::Breakpoint) << "the condition holds on the second call only";
  EXPECT_EQ(stop.point, twice);
  EXPECT_EQ(e.state().acc, 2);
  const std::uint64_t atBreak = e.step();
  EXPECT_EQ(e.continueForward().kind, StopKind::Watchpoint);
  stop = e.reverseContinue();
  EXPECT_EQ(stop.kind, StopKind::Breakpoint);
  EXPECT_EQ(e.step(), atBreak);
  stop = e.reverseContinue();
  EXPECT_EQ(stop.kind, StopKind::Watchpoint);
  EXPECT_EQ(stop.newValue, 1);
  EXPECT_EQ(e.state().pc, 11);
  EXPECT_EQ(e.reverseContinue().kind, StopKind::OldestStep);
  EXPECT_EQ(e.step(), 0u);
}

TEST(DebuggerEngine, StoringTheSameValueHitsAWatchpoint) {
  const std::vector<Word> same = {instr(Opcode::LoadImmediate, 5), instr(Opcode::Store, 10), instr(Opcode::Store, 10),
                                  instr(Opcode::Halt)};
  Engine e(programOf(same));
  e.addWatchpoint(debugger::WatchKind::Word, 10);
  EXPECT_EQ(e.continueForward().kind, StopKind::Watchpoint);
  const Stop again = e.continueForward();
  EXPECT_EQ(again.kind, StopKind::Watchpoint);
  EXPECT_EQ(again.oldValue, 5);
  EXPECT_EQ(again.newValue, 5);
  EXPECT_EQ(e.step(), 3u);
}

}  // namespace
}  // namespace decmach::testing
