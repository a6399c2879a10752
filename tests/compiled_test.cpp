// The compiled engine against the interpreter: programs that reach the edges
// of what compiled code handles itself, and the ways back to the interpreter
// (code memory refused, the environment setting). Random and self-modifying
// programs are compared in differential_test.cpp, runs with a step budget in
// budgeted_compiled_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <limits>
#include <map>
#include <string>

#include "machine/jit/code_memory.h"
#include "machine/jit/run_compiled.h"
#include "tests/support/harness.h"
#include "tests/support/process.h"

namespace decmach::testing {
namespace {

constexpr Word kMin = std::numeric_limits<Word>::min();
constexpr Word kMax = std::numeric_limits<Word>::max();

// Without compilation (DECMACH_JIT=0, or a system without the compiled
// engine) both sides of a comparison would be the interpreter.
constexpr const char* kSameRun = "compilation is off here: both runs would be the interpreter's";

void expectSame(const MachineRun& compiled, const MachineRun& interpreted) {
  EXPECT_EQ(compiled.out, interpreted.out);
  EXPECT_EQ(compiled.result.end, interpreted.result.end);
  if (interpreted.result.end == RunEnd::Faulted) {
    EXPECT_EQ(compiled.result.fault, interpreted.result.fault);
  }
  EXPECT_EQ(compiled.state.pc, interpreted.state.pc);
  EXPECT_EQ(compiled.state.acc, interpreted.state.acc);
  EXPECT_EQ(compiled.state.sp, interpreted.state.sp);
  EXPECT_EQ(compiled.state.memory, interpreted.state.memory);
  EXPECT_EQ(compiled.inputAtEnd, interpreted.inputAtEnd);
  EXPECT_EQ(compiled.inputFailed, interpreted.inputFailed);
}

struct Case {
  const char* name;
  std::map<Word, Word> words;
  std::string input;
  std::string out;  // what the run must print
};

// Where the host's instructions differ from the machine's: flags after
// arithmetic that overflows, the one quotient x86 faults on, return
// addresses at and past the ends, services with the stack at its ends.
TEST(CompiledEngine, RunsLikeTheInterpreterAtTheEdges) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  const Case cases[] = {
      {"-2147483648 / -1 wraps",
       {{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::Divide, 11)}, {2, call(Service::PrintNumber)},
        {3, instr(Opcode::Halt)}, {10, kMin}, {11, -1}},
       "", "-2147483648"},
      {"division truncates toward zero",
       {{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::Divide, 11)}, {2, call(Service::PrintNumber)},
        {3, instr(Opcode::Load, 11)}, {4, instr(Opcode::Divide, 12)}, {5, call(Service::PrintNumber)},
        {6, instr(Opcode::Halt)}, {10, -7}, {11, 2}, {12, -3}},
       "", "-30"},
      {"a subtraction that overflows to a positive acc jumps on positive",
       {{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::Subtract, 11)}, {2, instr(Opcode::JumpIfPositive, 5)},
        {3, instr(Opcode::LoadImmediate, 1)}, {4, instr(Opcode::Halt)}, {5, instr(Opcode::LoadImmediate, 2)},
        {6, instr(Opcode::Halt)}, {10, kMin}, {11, 1}},
       "", ""},
      {"an addition that overflows to a negative acc jumps on negative",
       {{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::Add, 11)}, {2, instr(Opcode::JumpIfNegative, 5)},
        {3, instr(Opcode::LoadImmediate, 1)}, {4, instr(Opcode::Halt)}, {5, call(Service::PrintNumber)},
        {6, instr(Opcode::Halt)}, {10, kMax}, {11, 1}},
       "", "-2147483648"},
      {"a product of zero jumps on zero",
       {{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::Multiply, 11)}, {2, instr(Opcode::JumpIfZero, 5)},
        {3, instr(Opcode::LoadImmediate, 1)}, {4, instr(Opcode::Halt)}, {5, instr(Opcode::LoadImmediate, 2)},
        {6, instr(Opcode::Halt)}, {10, 65536}, {11, 65536}},
       "", ""},
      {"an indirect load then store through the same pointer",
       {{0, instr(Opcode::LoadIndirect, 10)}, {1, instr(Opcode::Add, 10)}, {2, instr(Opcode::StoreIndirect, 10)},
        {3, instr(Opcode::LoadIndirect, 10)}, {4, call(Service::PrintNumber)}, {5, instr(Opcode::Halt)},
        {10, 10}},
       "", "0"},
      {"a store into the pointer between an indirect load and store",
       {{0, instr(Opcode::LoadIndirect, 10)}, {1, instr(Opcode::LoadImmediate, 20)}, {2, instr(Opcode::Store, 10)},
        {3, instr(Opcode::StoreIndirect, 10)}, {4, instr(Opcode::Load, 20)}, {5, call(Service::PrintNumber)},
        {6, instr(Opcode::Halt)}, {10, 11}},
       "", "20"},
      {"an indirect store after a loop through the pointer the loop checked",
       {{0, instr(Opcode::LoadIndirect, 12)}, {1, instr(Opcode::LoadIndirect, 10)}, {2, instr(Opcode::JumpIfZero, 1)},
        {3, instr(Opcode::LoadImmediate, 7)}, {4, instr(Opcode::StoreIndirect, 10)}, {5, instr(Opcode::Load, 11)},
        {6, call(Service::PrintNumber)}, {7, instr(Opcode::Halt)}, {10, 11}, {11, 5}, {12, 20}},
       "", "7"},
      {"a return into a loop's block start after the loop's count was stored again",
       {{0, instr(Opcode::Jump, 3)}, {3, instr(Opcode::Load, 40)}, {4, instr(Opcode::JumpIfZero, 6)},
        {5, instr(Opcode::NoOp)}, {6, instr(Opcode::Load, 40)}, {7, instr(Opcode::Add, 41)},
        {8, instr(Opcode::Store, 41)}, {9, instr(Opcode::Load, 40)}, {10, instr(Opcode::Subtract, 42)},
        {11, instr(Opcode::Store, 40)}, {12, instr(Opcode::JumpIfPositive, 3)}, {13, instr(Opcode::Load, 43)},
        {14, instr(Opcode::JumpIfZero, 22)}, {15, instr(Opcode::Subtract, 42)}, {16, instr(Opcode::Store, 43)},
        {17, instr(Opcode::LoadImmediate, 3)}, {18, instr(Opcode::Store, 40)}, {19, instr(Opcode::LoadImmediate, 5)},
        {20, instr(Opcode::Push)}, {21, instr(Opcode::Return)}, {22, instr(Opcode::Load, 41)},
        {23, call(Service::PrintNumber)}, {24, instr(Opcode::Halt)}, {40, 5}, {42, 1}, {43, 1}},
       "", "21"},
      {"return to -1 goes on at 0",
       {{0, instr(Opcode::Load, 20)}, {1, instr(Opcode::JumpIfZero, 6)}, {2, instr(Opcode::Load, 21)},
        {3, instr(Opcode::Store, 20)}, {4, instr(Opcode::Push)}, {5, instr(Opcode::Return)},
        {6, call(Service::PrintNumber)}, {7, instr(Opcode::Halt)}, {21, -1}},
       "", "0"},
      {"a return from a string service to -1 goes on at 0",
       {{0, instr(Opcode::Load, 30)}, {1, instr(Opcode::JumpIfZero, 9)}, {2, instr(Opcode::LoadImmediate, 0)},
        {3, instr(Opcode::Store, 30)}, {4, instr(Opcode::Push)}, {5, instr(Opcode::LoadImmediate, 898)},
        {6, call(Service::ReadString)}, {9, instr(Opcode::Halt)}, {30, 1}},
       "\n\xff\n", ""},
      {"PrintString of a string that runs off memory",
       {{0, instr(Opcode::LoadImmediate, 898)}, {1, call(Service::PrintString)}, {898, 65}, {899, 66}},
       "", "Fatal Error:  Bad Address line 1\n"},
      {"ReadString of a line too long for the rest of memory",
       {{0, instr(Opcode::LoadImmediate, 897)}, {1, call(Service::ReadString)}, {2, instr(Opcode::Halt)}},
       "\nabcd\n", "Fatal Error:  Bad Address line 1\n"},
      {"PrintNumber returns past the end of memory",
       {{0, instr(Opcode::Jump, 899)}, {899, call(Service::PrintNumber)}}, "",
       "0Fatal Error:  Bad Address line 900\n"},
      {"ReadNumber, ReadChar and WriteChar as the interpreter does them",
       {{0, call(Service::ReadNumber)}, {1, call(Service::PrintNumber)}, {2, instr(Opcode::ReadChar)},
        {3, instr(Opcode::WriteChar)}, {4, call(Service::ReadNumber)}, {5, call(Service::PrintNumber)},
        {6, instr(Opcode::ReadChar)}, {7, instr(Opcode::WriteChar)}, {8, instr(Opcode::Halt)}},
       "-12 x 99999999999", "-12x120x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MachineRun compiled = runCompiledCode(c.words, c.input);
    const MachineRun interpreted = runInterpreter(c.words, c.input);
    EXPECT_EQ(interpreted.out, c.out);
    expectSame(compiled, interpreted);
  }
}

// A loop that walks a pointer by a step while it is below an end runs
// without checks on the pointer once its entry finds the step, the pointer
// and the end in range; each of these starts out of range or leaves it
// while the loop runs, through the memory the walk must not touch unchecked:
// the loop's own code, the words held in registers, and past memory.
TEST(CompiledEngine, PointerWalksRunLikeTheInterpreter) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  // 0: the body (one word), then p <- p + step while p - end < 0; prints p
  // and the sum at 70.
  const auto walk = [](Word body, Word p, Word step, Word end) {
    return std::map<Word, Word>{
        {0, body}, {1, instr(Opcode::Load, 70)}, {2, instr(Opcode::Add, 71)}, {3, instr(Opcode::Store, 70)},
        {4, instr(Opcode::Load, 68)}, {5, instr(Opcode::Add, 74)}, {6, instr(Opcode::Store, 68)},
        {7, instr(Opcode::Subtract, 73)}, {8, instr(Opcode::JumpIfNegative, 0)}, {9, instr(Opcode::Load, 68)},
        {10, call(Service::PrintNumber)}, {11, instr(Opcode::Load, 70)}, {12, call(Service::PrintNumber)},
        {13, instr(Opcode::Halt)}, {68, p}, {71, 1}, {73, end}, {74, step}, {300, 5}, {301, -3}, {305, 9}};
  };
  const Word load = instr(Opcode::LoadIndirect, 68);
  const Word store = instr(Opcode::StoreIndirect, 68);
  const struct {
    const char* name;
    std::map<Word, Word> words;
  } cases[] = {
      {"loads up to the end", walk(load, 300, 1, 310)},
      {"stores by a step of 3 past the end", walk(store, 300, 3, 311)},
      {"stores down from 320 by -1 into the words in registers and the code", walk(store, 320, -1, 400)},
      {"loads down to -1", walk(load, 20, -1, 100)},
      {"a step of 2^30 + 1 wraps the pointer", walk(load, 300, (1 << 30) + 1, 400)},
      {"a step of 2^30 walks past memory", walk(load, 300, 1 << 30, 2000000000)},
      {"an end past memory", walk(store, 890, 1, 905)},
      {"a start in the code", walk(load, 2, 1, 40)},
      {"a start in the words held in registers", walk(store, 69, 1, 80)},
      {"a start below 0", walk(load, -3, 1, 300)},
      {"an end below the start", walk(store, 300, 1, -5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectSame(runCompiledCode(c.words), runInterpreter(c.words));
  }
  // Stores into the step and the end inside the loop: the loop is checked.
  std::map<Word, Word> words = walk(instr(Opcode::StoreIndirect, 68), 300, 1, 320);
  words[1] = instr(Opcode::LoadImmediate, 0);
  words[2] = instr(Opcode::Subtract, 71);
  words[3] = instr(Opcode::Store, 74);  // the step becomes -1
  expectSame(runCompiledCode(words), runInterpreter(words));
  words[3] = instr(Opcode::Store, 73);  // the end becomes -1
  expectSame(runCompiledCode(words), runInterpreter(words));
}

// Divisors that no code writes are compiled as constants: every kind of
// divisor (the ones with no multiplier of their own among them) against the
// dividends at the edges and around the divisor's multiples.
TEST(CompiledEngine, DividesByConstantDivisorsLikeTheInterpreter) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  const Word divisors[] = {1, -1, 2, -2, 3, -3, 4, -8, 7, -7, 10, 641, 1000, -1000, 1 << 16, 1 << 30, -(1 << 30),
                           kMax, -kMax, kMin, 1103515245, 0};
  const Word dividends[] = {kMin, kMin + 1, -1000000007, -1001, -1000, -999, -7, -1, 0, 1, 6, 7,
                            999, 1000, 1001, 2147482999, kMax};
  for (const Word divisor : divisors) {
    SCOPED_TRACE(divisor);
    std::map<Word, Word> words{{800, divisor}};
    Word a = 0;
    for (const Word x : dividends) {
      words[700 + a / 5] = x;
      words[a] = instr(Opcode::Load, 700 + a / 5);
      words[a + 1] = instr(Opcode::Divide, 800);
      words[a + 2] = call(Service::PrintNumber);
      words[a + 3] = instr(Opcode::LoadImmediate, 32);
      words[a + 4] = instr(Opcode::WriteChar);
      a += 5;
    }
    words[a] = instr(Opcode::Halt);
    expectSame(runCompiledCode(words), runInterpreter(words));
  }
}

// Batches as large as memory, of the instructions that take the most code:
// service calls, divisions, pushes and pops on every word, and calls whose
// return sites start blocks of their own.
TEST(CompiledEngine, RunsMemoryFullOfCode) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  const auto fill = [](auto wordAt) {
    std::map<Word, Word> words;
    for (Word a = 0; a < kMemorySize - 1; ++a) words[a] = wordAt(a);
    words[kMemorySize - 1] = instr(Opcode::Halt);
    return words;
  };
  const std::map<Word, Word> programs[] = {
      fill([](Word) { return call(Service::PrintNumber); }),
      fill([](Word a) { return a % 2 == 0 ? instr(Opcode::Divide, 899) : instr(Opcode::Add, 899); }),
      fill([](Word a) { return a % 2 == 0 ? instr(Opcode::Push) : instr(Opcode::Pop); }),
      fill([](Word a) { return a < 3 ? instr(Opcode::Call, 3) : a % 3 == 0 ? instr(Opcode::NoOp) : instr(Opcode::Add, 0); }),
  };
  for (const auto& words : programs) {
    SCOPED_TRACE(words.at(0));
    expectSame(runCompiledCode(words), runInterpreter(words));
  }
  // The largest code per word: a loop of indirect stores through eight
  // pointers held in registers (each store checks, may leave, and may set a
  // register), three passes.
  std::map<Word, Word> loop;
  for (Word a = 0; a < 846; ++a) loop[a] = instr(Opcode::StoreIndirect, 880 + a % 8);
  loop[846] = instr(Opcode::Load, 889);
  loop[847] = instr(Opcode::Subtract, 888);
  loop[848] = instr(Opcode::Store, 889);
  loop[849] = instr(Opcode::JumpIfPositive, 0);
  loop[850] = instr(Opcode::Halt);
  for (Word k = 0; k < 8; ++k) loop[880 + k] = 890 + k;
  loop[888] = 1;
  loop[889] = 3;
  expectSame(runCompiledCode(loop), runInterpreter(loop));
}

// Code memory that is refused at one of its steps, and counts its calls.
struct RefusingMemory {
  static inline int maps = 0, protects = 0, unmaps = 0;
  static inline int refuseProtectNumber = 0;  // 0: never; n: the n-th protect fails
  static inline bool refuseMap = false;

  static void* map(std::size_t bytes) {
    ++maps;
    return refuseMap ? nullptr : jit::systemCodeMemory().map(bytes);
  }
  static bool protect(void* at, std::size_t bytes, bool executable) {
    if (++protects == refuseProtectNumber) return false;
    return jit::systemCodeMemory().protect(at, bytes, executable);
  }
  static void unmap(void* at, std::size_t bytes) {
    ++unmaps;
    jit::systemCodeMemory().unmap(at, bytes);
  }
  static void reset(bool mapFails, int protectFails) {
    maps = protects = unmaps = 0;
    refuseMap = mapFails;
    refuseProtectNumber = protectFails;
  }
  static constexpr jit::CodeMemoryOps kOps{map, protect, unmap};
};

// A program whose second part is compiled only once the first has run (it
// is reached through a Return), and whose first part stores into it.
const std::map<Word, Word> kTwoBatches = {
    {0, instr(Opcode::Load, 30)},           {1, instr(Opcode::Store, 50)},
    {2, instr(Opcode::LoadImmediate, 49)},  {3, instr(Opcode::Push)},
    {4, instr(Opcode::Return)},             {30, instr(Opcode::LoadImmediate, 7)},
    {31, 3},                                {32, 1},
    {51, call(Service::PrintNumber)},       {52, instr(Opcode::Load, 30)},
    {53, instr(Opcode::Add, 32)},           {54, instr(Opcode::Store, 30)},
    {55, instr(Opcode::Load, 31)},          {56, instr(Opcode::Subtract, 32)},
    {57, instr(Opcode::Store, 31)},         {58, instr(Opcode::JumpIfPositive, 0)},
    {59, instr(Opcode::Halt)},
};

MachineRun runOver(const jit::CodeMemoryOps& ops, const std::map<Word, Word>& words) {
  return runWith(words, "", [&ops](MachineState& state, Console& console) {
    return runCompiled(state, console, ops);
  });
}

TEST(CompiledEngine, FallsBackWhenCodeMemoryIsRefused) {
  if (!compilationEnabled()) GTEST_SKIP() << "compilation is off here";
  const MachineRun interpreted = runInterpreter(kTwoBatches);
  ASSERT_EQ(interpreted.out, "789");
  const struct {
    const char* name;
    bool mapFails;
    int protectFails;
    int protects;  // how many protection changes the run asks for
  } cases[] = {
      {"nothing refused", false, 0, -1},
      {"no memory at all", true, 0, 0},
      {"never executable", false, 1, 1},
      {"a later batch not writable", false, 2, 2},
      {"a later batch not executable", false, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingMemory::reset(c.mapFails, c.protectFails);
    expectSame(runOver(RefusingMemory::kOps, kTwoBatches), interpreted);
    EXPECT_EQ(RefusingMemory::maps, 1);
    EXPECT_EQ(RefusingMemory::unmaps, c.mapFails ? 0 : 1);
    if (c.protects >= 0) EXPECT_EQ(RefusingMemory::protects, c.protects);
    else EXPECT_GT(RefusingMemory::protects, 3);
  }
}

// Input that, each time the machine reads, notes the mappings of this
// process that are writable and executable at once, and the executable
// anonymous ones (compiled code).
class MapsWatchingReader : public ByteReader {
 public:
  explicit MapsWatchingReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode >> path;
      if (perms.size() >= 3 && perms[1] == 'w' && perms[2] == 'x') ++writableAndExecutable;
      if (perms.size() >= 3 && perms[2] == 'x' && path.empty()) ++anonymousExecutable;
    }
    ++reads;
    const std::size_t n = std::min(capacity, bytes_.size() - taken_);
    bytes_.copy(buffer, n, taken_);
    taken_ += n;
    return n;
  }
  int reads = 0;
  int writableAndExecutable = 0;
  int anonymousExecutable = 0;

 private:
  std::string bytes_;
  std::size_t taken_ = 0;
};

// Pages are never writable and executable at once, also while compiled code
// runs (the reads happen in calls from generated code).
TEST(CompiledEngine, NoMappingIsWritableAndExecutableWhileCodeRuns) {
  if (!compilationEnabled()) GTEST_SKIP() << "compilation is off here";
  MachineState state;
  const std::map<Word, Word> words = {{0, instr(Opcode::ReadChar)}, {1, instr(Opcode::WriteChar)},
                                      {2, instr(Opcode::ReadChar)}, {3, instr(Opcode::WriteChar)},
                                      {4, instr(Opcode::Halt)}};
  for (const auto& [address, word] : words) state.memory[static_cast<std::size_t>(address)] = word;
  MapsWatchingReader reader("a");
  StringWriter sink;
  OutputBuffer out(sink);
  CharSource in(reader, LineEnds::Raw, &out);
  Console console(in, out);
  runCompiled(state, console);
  out.flush();
  EXPECT_EQ(sink.text, "aa");  // the second read finds the end
  ASSERT_GE(reader.reads, 1);
  EXPECT_EQ(reader.writableAndExecutable, 0);
  EXPECT_GE(reader.anonymousExecutable, reader.reads);  // the reads came from compiled code
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// False in a build without the compiled engine (any other processor or
// system), whatever the setting.
bool engineBuilt() {
  const ScopedEnvironment on("DECMACH_JIT", "1");
  return compilationEnabled();
}

TEST(CompiledEngine, TheSettingTurnsCompilationOff) {
  if (!engineBuilt()) GTEST_SKIP() << "this build has no compiled engine";
  const MachineRun interpreted = runInterpreter(kTwoBatches);
  for (const char* value : {"0", "1", ""}) {
    SCOPED_TRACE(std::string("DECMACH_JIT=") + value);
    const ScopedEnvironment setting("DECMACH_JIT", value);
    const bool off = std::string(value) == "0";
    EXPECT_EQ(compilationEnabled(), !off);
    RefusingMemory::reset(false, 0);
    expectSame(runOver(RefusingMemory::kOps, kTwoBatches), interpreted);
    EXPECT_EQ(RefusingMemory::maps, off ? 0 : 1);
  }
}

// A session's run with a step budget stops a loop that compiled code would
// run in one go exactly where it should.
TEST(CompiledEngine, ObservedRunsStopAtTheirStep) {
  const std::map<Word, Word> loop = {{0, instr(Opcode::Add, 10)}, {1, instr(Opcode::Jump, 0)}, {10, 1}};
  for (std::uint64_t budget : {1u, 2u, 1001u}) {
    const MachineRun run = runMachine(loop, "", budget);
    EXPECT_EQ(run.result.end, RunEnd::Stopped);
    EXPECT_EQ(run.state.pc, static_cast<Word>(budget % 2));
    EXPECT_EQ(run.state.acc, static_cast<Word>((budget + 1) / 2));
  }
}

// The decmach process prints the same bytes and ends with the same status
// whether it compiles or not.
TEST(CompiledEngine, ExamplesRunTheSameWithCompilationOff) {
  if (!compilationEnabled()) GTEST_SKIP() << kSameRun;
  namespace fs = std::filesystem;
  int cases = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(sourceDir() + "/examples")) {
    const fs::path program = entry.path() / "program.txt";
    if (!fs::exists(program)) continue;
    SCOPED_TRACE(entry.path().string());
    ProcessOptions options;
    if (fs::exists(entry.path() / "input")) options.input = readFile((entry.path() / "input").string());
    const ProcessResult compiled = runProcess({decmachBinary(), program.string()}, options);
    const ProcessResult interpreted =
        runProcess({"/usr/bin/env", "DECMACH_JIT=0", decmachBinary(), program.string()}, options);
    EXPECT_EQ(compiled.out, interpreted.out);
    EXPECT_EQ(compiled.status, interpreted.status);
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

// DECMACH_JIT_LISTING names a file that receives each compiled word with the
// host bytes made from it.
TEST(CompiledEngine, TheListingShowsEachCompiledWord) {
  if (!compilationEnabled()) GTEST_SKIP() << "compilation is off here: nothing is compiled to list";
  const TempDir dir;
  const std::string program = dir.write(
      "loop.txt", programText({{0, instr(Opcode::Load, 6)}, {1, instr(Opcode::Subtract, 7)}, {2, instr(Opcode::Store, 6)},
                               {3, instr(Opcode::JumpIfPositive, 0)}, {4, instr(Opcode::Halt)}, {6, 3}, {7, 1}}));
  const std::string listing = dir.path() + "/code.txt";
  ProcessOptions options;
  const ProcessResult run =
      runProcess({"/usr/bin/env", "DECMACH_JIT_LISTING=" + listing, decmachBinary(), program}, options);
  EXPECT_EQ(run.status, 0);
  const std::string text = readFile(listing);
  EXPECT_EQ(text.rfind("batch 1 from 000: ", 0), 0u) << text;
  for (const char* word : {"\n  000  Load 6 ", "\n  001  Subtract 7 ", "\n  003  JumpIfPositive 0 ", "\n  004  Halt 0 "})
    EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
}

}  // namespace
}  // namespace decmach::testing
