// The instruction set, the call and stack discipline, and the machine faults.
#include <gtest/gtest.h>

#include <limits>

#include "machine/decode.h"
#include "machine/word.h"
#include "tests/support/harness.h"

namespace decmach {
namespace {

using testing::call;
using testing::instr;
using testing::runMachine;

// Runs tiny machine programs, each written as a map from address to word, and checks the output,
// registers, memory and ending they leave behind. Addresses missing from a map hold 0, which
// decodes as Halt. Two tests look at decoding alone; the others go through a whole run, so they
// also fix the layout the machine keeps: memory at 0 to 899, sp starting at 900 and moving down,
// and pc left one past the word that halted. Each test builds its own run and shares no state with
// the next.
constexpr Word kMin = std::numeric_limits<Word>::min();
constexpr Word kMax = std::numeric_limits<Word>::max();

// The opcode is word / 1000 and the operand word % 1000, both rounded toward zero, so opcode *
// 1000 + operand gives back the word and the operand takes the sign of the word. Thus -5 splits
// into 0 and -5, not into -1 and 995, and the smallest word, -2147483648, into -2147483 and -648.
TEST(Decode, SplitsByTruncatingDivision) {
  struct Case {
    Word word, opcode, operand;
  } cases[] = {
      {12034, 12, 34}, {3999, 3, 999}, {20000, 20, 0},  {20999, 20, 999},
      {21000, 21, 0},  {-5, 0, -5},    {-999, 0, -999}, {-1000, -1, 0},
      {kMin, -2147483, -648},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opcodeOf(c.word), c.opcode) << c.word;
    EXPECT_EQ(operandOf(c.word), c.operand) << c.word;
  }
}

// The handler depends on the whole word, not just its opcode. Opcodes run from 0 to 20, and an
// operand used as a memory address must be below 900, hence 1899 against 1900. Halt ignores its
// operand, so -5 still halts. A service needs both the Call opcode and exactly 900, 925, 950 or
// 975; 16901 stays a plain Call, whose target then faults when it is fetched.
TEST(Decode, FoldsChecksIntoTheHandler) {
  struct Case {
    Word word;
    Handler handler;
  } cases[] = {
      {0, Handler::Halt},
      {-5, Handler::Halt},
      {999, Handler::Halt},
      {20999, Handler::NoOp},
      {21000, Handler::BadOpcode},
      {-1000, Handler::BadOpcode},
      {kMax, Handler::BadOpcode},
      {1899, Handler::Load},
      {1900, Handler::BadOperandAddress},
      {9999, Handler::BadOperandAddress},
      {3999, Handler::LoadImmediate},  // an immediate is not an address
      {12950, Handler::Jump},          // a jump never runs a service
      {16900, Handler::CallPrintNumber},
      {16925, Handler::CallPrintString},
      {16950, Handler::CallReadNumber},
      {16975, Handler::CallReadString},
      {16901, Handler::Call},
      {16976, Handler::Call},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeWord(c.word).handler, c.handler) << c.word;
}

// Runs `a op b` and returns acc.
Word arithmetic(Opcode op, Word a, Word b) {
  // The operands sit at 10 and 11, past the Halt at 2, so they are read as data and not run. Going
  // through memory also lets a and b be any Word, which an immediate of at most 999 could not
  // carry.
  const auto run = runMachine({{0, instr(Opcode::Load, 10)},
                               {1, instr(op, 11)},
                               {2, instr(Opcode::Halt)},
                               {10, a},
                               {11, b}});
  // A fault would leave some earlier acc behind, so the ending is checked before that value is
  // handed back as a result.
  EXPECT_EQ(run.result.end, RunEnd::Halted);
  return run.state.acc;
}

// Results are taken modulo 2^32 and read as signed: kMax + 1 becomes kMin, and 65536 * 65536 is
// exactly 2^32, which leaves 0.
TEST(Arithmetic, WrapsAndTruncates) {
  EXPECT_EQ(arithmetic(Opcode::Add, kMax, 1), kMin);
  EXPECT_EQ(arithmetic(Opcode::Add, -3, 5), 2);
  EXPECT_EQ(arithmetic(Opcode::Subtract, kMin, 1), kMax);
  EXPECT_EQ(arithmetic(Opcode::Multiply, 65536, 65536), 0);
  EXPECT_EQ(arithmetic(Opcode::Multiply, kMin, -1), kMin);
  EXPECT_EQ(arithmetic(Opcode::Multiply, -7, 6), -42);
  // Division drops the fraction: -7 / 2 is -3.5 and gives -3, where rounding down would give -4.
  EXPECT_EQ(arithmetic(Opcode::Divide, -7, 2), -3);
  EXPECT_EQ(arithmetic(Opcode::Divide, 7, -2), -3);
  // The true quotient, 2147483648, does not fit a Word. In C++ this signed division is undefined
  // behaviour, so the machine needs a case of its own for it, with kMin as the result.
  EXPECT_EQ(arithmetic(Opcode::Divide, kMin, -1), kMin);
  EXPECT_EQ(arithmetic(Opcode::Divide, kMin, 1), kMin);
}

// The acc goes from 999 to -77: LoadIndirect 21 finds 22 in memory[21] and loads memory[22], then
// StoreIndirect 23 finds 24 in memory[23] and writes there.
TEST(Instructions, LoadsAndStores) {
  const auto run = runMachine({{0, instr(Opcode::LoadImmediate, 999)},
                               {1, instr(Opcode::Store, 20)},
                               {2, instr(Opcode::LoadIndirect, 21)},  // memory[memory[21]] = memory[22]
                               {3, instr(Opcode::StoreIndirect, 23)},  // memory[memory[23]] = memory[24]
                               {4, instr(Opcode::Halt)},
                               {21, 22},
                               {22, -77},
                               {23, 24}});
  EXPECT_EQ(run.state.memory[20], 999);
  EXPECT_EQ(run.state.memory[24], -77);
  // Neither kind of store changes acc, so the value loaded last is still in it.
  EXPECT_EQ(run.state.acc, -77);
}

TEST(Instructions, ConditionalJumpsCompareAccWithZero) {
  // For each jump and acc value: does the jump go to 5 (acc stays) or fall through to 2?
  struct Case {
    Opcode jump;
    Word acc;
    bool taken;
  } cases[] = {
      {Opcode::JumpIfPositive, 0, false}, {Opcode::JumpIfNegative, 0, false},
      {Opcode::JumpIfZero, 0, true},      {Opcode::JumpIfPositive, 1, true},
      {Opcode::JumpIfNegative, 1, false}, {Opcode::JumpIfZero, 1, false},
      {Opcode::JumpIfPositive, -1, false}, {Opcode::JumpIfNegative, -1, true},
      {Opcode::JumpIfNegative, kMin, true}, {Opcode::JumpIfPositive, kMax, true},
  };
  for (const Case& c : cases) {
    // The value comes from memory because an immediate holds only 0 to 999, and the cases include
    // -1, kMin and kMax.
    const auto run = runMachine({{0, instr(Opcode::Load, 9)},
                                 {1, instr(c.jump, 5)},
                                 {2, instr(Opcode::LoadImmediate, 2)},
                                 {3, instr(Opcode::Halt)},
                                 {5, instr(Opcode::Halt)},
                                 {9, c.acc}});
    EXPECT_EQ(run.state.acc, c.taken ? c.acc : 2) << static_cast<int>(c.jump) << " " << c.acc;
    // Halt leaves pc one past itself, so the Halt at 5 gives 6 and the one at 3 gives 4. That
    // tells the two paths apart even if acc happened to match.
    EXPECT_EQ(run.state.pc, c.taken ? 6 : 4);
  }
}

// memory[10] starts at 0. Subtracting 3 from each new count gives -2, -1 and then 0, where
// JumpIfZero leaves the loop. The subtraction spoils acc, so each pass has to load the count again
// at 0. The operand 999 of NoOp and Halt is no valid address, yet it must not fault.
TEST(Instructions, JumpToZeroLoopsAndNoOpDoesNothing) {
  // Count memory[10] up to 3 via a Jump 0 loop.
  const auto run = runMachine({{0, instr(Opcode::Load, 10)},
                               {1, instr(Opcode::Add, 11)},
                               {2, instr(Opcode::Store, 10)},
                               {3, instr(Opcode::Subtract, 12)},
                               {4, instr(Opcode::JumpIfZero, 7)},
                               {5, instr(Opcode::NoOp, 999)},
                               {6, instr(Opcode::Jump, 0)},
                               {7, instr(Opcode::Halt, 999)},
                               {11, 1},
                               {12, 3}});
  EXPECT_EQ(run.result.end, RunEnd::Halted);
  EXPECT_EQ(run.state.memory[10], 3);
}

// Call stores its own address, 1, at 899 and lowers sp to 899. Return pops that 1 and continues at
// 1 + 1 = 2, which brings sp back to 900. The adding of one belongs to Return, not to Call, so the
// subroutine that loads 899 sees 1.
TEST(Stack, CallPushesItsOwnAddressAndReturnResumesAfterIt) {
  const auto run = runMachine({{0, instr(Opcode::NoOp)},
                               {1, instr(Opcode::Call, 50)},
                               {2, instr(Opcode::Store, 30)},
                               {3, instr(Opcode::Halt)},
                               {50, instr(Opcode::Load, 899)},  // the return address on the stack
                               {51, instr(Opcode::Return)}});
  EXPECT_EQ(run.result.end, RunEnd::Halted);
  EXPECT_EQ(run.state.memory[30], 1);
  EXPECT_EQ(run.state.sp, 900);
  EXPECT_EQ(run.state.pc, 4);
}

// Return does not care who pushed the word: the 7 takes it to 8. There Call pushes 8, and Pop
// takes it off again, so the run ends at the Halt at 22 and the one at 9 is not reached.
TEST(Stack, PushPopAndReturnToAPushedValue) {
  // Push 7 then Return: continues at 8; Pop as a subroutine's first act gets the Call's address.
  const auto run = runMachine({{0, instr(Opcode::LoadImmediate, 7)},
                               {1, instr(Opcode::Push)},
                               {2, instr(Opcode::Return)},
                               {8, instr(Opcode::Call, 20)},
                               {9, instr(Opcode::Halt)},
                               {20, instr(Opcode::Pop)},
                               {21, instr(Opcode::Store, 40)},
                               {22, instr(Opcode::Halt)}});
  EXPECT_EQ(run.state.memory[40], 8);
  EXPECT_EQ(run.state.sp, 900);
  EXPECT_EQ(run.state.memory[899], 8);  // popped words stay in memory
}

// Return adds one to the popped word before the address is checked, so -1 leads to 0, a valid
// address. The Push has to come before acc is set to 0, since it is the -1 that must go on the
// stack.
TEST(Stack, ReturnToMinusOneGoesOnAtZero) {
  // The first pass pushes -1 and returns; the second finds 0 and halts.
  const auto run = runMachine({{0, instr(Opcode::Load, 10)},
                               {1, instr(Opcode::JumpIfNegative, 3)},
                               {2, instr(Opcode::Halt)},
                               {3, instr(Opcode::Push)},
                               {4, instr(Opcode::LoadImmediate, 0)},
                               {5, instr(Opcode::Store, 10)},
                               {6, instr(Opcode::Return)},
                               {10, -1}});
  EXPECT_EQ(run.result.end, RunEnd::Halted);
  EXPECT_EQ(run.state.pc, 3);
  EXPECT_EQ(run.state.sp, 900);
}

// A service call uses the stack like any other call: it pushes its address and the return pops it.
// So sp is back at 900 while the 2 stays behind at 899. Placed at address 0, the call would leave
// a 0 there, the same as untouched memory.
TEST(Stack, ServiceCallReturnsToTheNextWord) {
  const auto run = runMachine({{0, instr(Opcode::NoOp)},
                               {1, instr(Opcode::NoOp)},
                               {2, call(Service::PrintNumber)},
                               {3, instr(Opcode::Halt)}});
  EXPECT_EQ(run.out, "0");
  EXPECT_EQ(run.state.sp, 900);
  EXPECT_EQ(run.state.memory[899], 2);
  EXPECT_EQ(run.state.pc, 4);
}

// A word must be decoded as it stands when pc reaches it. With an earlier decoding of word 2 the
// run would halt there, with pc 3 and acc still holding the stored word 3055.
TEST(SelfModification, AStoreIntoTheNextWordChangesWhatRunsNext) {
  const auto run = runMachine({{0, instr(Opcode::Load, 10)},
                               {1, instr(Opcode::Store, 2)},
                               {2, instr(Opcode::Halt)},  // replaced by LoadImmediate 55
                               {3, instr(Opcode::Halt)},
                               {10, instr(Opcode::LoadImmediate, 55)}});
  EXPECT_EQ(run.state.acc, 55);
  EXPECT_EQ(run.state.pc, 4);
}

// The first pass adds 1 to 5 and stores 6 at 21, then writes 0, a Halt, over word 1. Word 5 loads
// the 6 again before the jump back, so an Add run from an old decoding would show up as 7 in
// memory[21].
TEST(SelfModification, ACodeWordRewrittenAfterItRanRunsAnew) {
  // Word 1 runs once as Add, is then overwritten with Halt through an indirect store.
  const auto run = runMachine({{0, instr(Opcode::LoadImmediate, 5)},
                               {1, instr(Opcode::Add, 20)},
                               {2, instr(Opcode::Store, 21)},
                               {3, instr(Opcode::Load, 22)},
                               {4, instr(Opcode::StoreIndirect, 23)},
                               {5, instr(Opcode::Load, 21)},
                               {6, instr(Opcode::Jump, 1)},
                               {20, 1},
                               {22, 0},
                               {23, 1}});
  EXPECT_EQ(run.result.end, RunEnd::Halted);
  EXPECT_EQ(run.state.memory[21], 6);
  EXPECT_EQ(run.state.pc, 2);
}

// Each Push lowers sp by one, so the write that lands on address 2 leaves sp at 2. The Push runs
// at 1, so the word it has just written is the very next one to execute. Address 10 is overwritten
// on the way, with the 5 it already held.
TEST(SelfModification, AStackGrowingIntoTheProgramIsExecuted) {
  // Pushes the word 5 (a Halt) from 899 down until it overwrites the loop's
  // Jump at address 2, which then halts.
  const auto run = runMachine({{0, instr(Opcode::Load, 10)},
                               {1, instr(Opcode::Push)},
                               {2, instr(Opcode::Jump, 1)},
                               {10, 5}});
  EXPECT_EQ(run.result.end, RunEnd::Halted);
  EXPECT_EQ(run.state.sp, 2);
  EXPECT_EQ(run.state.memory[2], 5);
  EXPECT_EQ(run.state.pc, 3);
}

// Address 0 holds 0, which is Halt, and pc ends one past it.
TEST(Run, AllZeroMemoryHaltsAtOnceAndWritesNothing) {
  const auto run = runMachine({});
  EXPECT_EQ(run.result.end, RunEnd::Halted);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.state.pc, 1);
}

// One program and the whole output it must produce; the name only labels a failure.
struct FaultCase {
  const char* name;
  std::map<Word, Word> words;
  std::string message;
};

// The address in a message depends on the fault. A fetch outside 0 to 899 names the address that
// could not be fetched, as 950 after Jump 950. Operand, division and stack faults name the
// instruction that was running. Return adds one with wrapping, so a popped kMax is reported as
// -2147483648.
TEST(Faults, EachEndsTheRunWithItsMessage) {
  // In the push overflow, the Push at 1 writes address 2, the new word at 2 writes 1, the one at 3
  // writes 0, and the one at 4 finds sp at 0. In the call overflow, the Call at 2 pushes to
  // address 1, the Call at 100 pushes to 0, and running it again at 100 finds no room.
  const FaultCase cases[] = {
      {"bad opcode at 7", {{0, instr(Opcode::Jump, 7)}, {7, 21000}}, "Fatal Error:  Bad Opcode line 7\n"},
      {"bad opcode at 0", {{0, -1000}}, "Fatal Error:  Bad Opcode line 0\n"},
      {"run past the end", {{0, instr(Opcode::Jump, 899)}, {899, instr(Opcode::NoOp)}},
       "Fatal Error:  Bad Address line 900\n"},
      {"jump outside", {{0, instr(Opcode::Jump, 950)}}, "Fatal Error:  Bad Address line 950\n"},
      {"call of a number that is no service", {{0, instr(Opcode::Call, 901)}},
       "Fatal Error:  Bad Address line 901\n"},
      {"load operand outside", {{0, instr(Opcode::NoOp)}, {1, instr(Opcode::Load, 900)}},
       "Fatal Error:  Bad Address line 1\n"},
      {"store operand outside", {{0, instr(Opcode::Store, 999)}}, "Fatal Error:  Bad Address line 0\n"},
      {"indirect load outside", {{0, instr(Opcode::LoadIndirect, 5)}, {5, 900}},
       "Fatal Error:  Bad Address line 0\n"},
      {"indirect store negative", {{0, instr(Opcode::StoreIndirect, 5)}, {5, -1}},
       "Fatal Error:  Bad Address line 0\n"},
      {"divide by zero", {{0, instr(Opcode::NoOp)}, {1, instr(Opcode::Divide, 5)}},
       "Fatal Error:  Divide By Zero line 1\n"},
      {"pop from an empty stack", {{0, instr(Opcode::Pop)}}, "Fatal Error:  Stack Underflow line 0\n"},
      {"return from an empty stack", {{0, instr(Opcode::NoOp)}, {1, instr(Opcode::Return)}},
       "Fatal Error:  Stack Underflow line 1\n"},
      // The stack fills memory with Push words down to 0; the next Push overflows.
      {"push overflow",
       {{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::Push)}, {2, instr(Opcode::Jump, 1)},
        {10, instr(Opcode::Push)}},
       "Fatal Error:  Stack Overflow line 4\n"},
      // The stack fills memory with Call 100 words; the Call at 100 recurses until sp is 0.
      {"call overflow",
       {{0, instr(Opcode::Load, 10)}, {1, instr(Opcode::Push)}, {2, instr(Opcode::Jump, 1)},
        {10, instr(Opcode::Call, 100)}},
       "Fatal Error:  Stack Overflow line 100\n"},
      {"return far outside",
       {{0, instr(Opcode::Load, 5)}, {1, instr(Opcode::Push)}, {2, instr(Opcode::Return)}, {5, kMax}},
       "Fatal Error:  Bad Address line -2147483648\n"},
      {"return to the smallest word",
       {{0, instr(Opcode::Load, 5)}, {1, instr(Opcode::Push)}, {2, instr(Opcode::Return)},
        {5, -2147483647 - 1}},
       "Fatal Error:  Bad Address line -2147483647\n"},
      {"return just past memory",
       {{0, instr(Opcode::Load, 5)}, {1, instr(Opcode::Push)}, {2, instr(Opcode::Return)}, {5, 899}},
       "Fatal Error:  Bad Address line 900\n"},
      {"return to the last jump target",
       {{0, instr(Opcode::Load, 5)}, {1, instr(Opcode::Push)}, {2, instr(Opcode::Return)}, {5, 998}},
       "Fatal Error:  Bad Address line 999\n"},
      {"return past the jump targets",
       {{0, instr(Opcode::Load, 5)}, {1, instr(Opcode::Push)}, {2, instr(Opcode::Return)}, {5, 999}},
       "Fatal Error:  Bad Address line 1000\n"},
  };
  // The same words go through all three ways of running, which must agree on the ending and on
  // every byte of the output.
  for (const FaultCase& c : cases) {
    // With a step budget, in the interpreter, and as compiled code.
    for (const auto& run : {runMachine(c.words), testing::runInterpreter(c.words),
                            testing::runCompiledCode(c.words)}) {
      EXPECT_EQ(run.result.end, RunEnd::Faulted) << c.name;
      EXPECT_EQ(run.out, c.message) << c.name;
    }
  }
}

// The session is set up by hand because the program map has no place for sp. Even a service call
// needs a free word for its return address, so with sp at 0 it faults before printing a number,
// and sp stays at 0.
TEST(Faults, ServiceCallWithAFullStackOverflows) {
  Session session(SessionInput::bytes(""), SessionOutput::memory());
  MachineState& state = session.machine();
  state.sp = 0;
  state.memory[5] = call(Service::PrintNumber);
  state.pc = 5;
  EXPECT_EQ(session.run(), Stop::Faulted);
  const testing::MachineRun run = testing::resultOf(session);
  EXPECT_EQ(run.out, "Fatal Error:  Stack Overflow line 5\n");
  EXPECT_EQ(run.state.sp, 0);
}

// 72 is the character H, written without a newline, and the message follows it directly on the
// same line. The word 30000 has opcode 30, above the highest, 20. The Push makes sp differ from
// its starting 900, so a fault that reset the registers would be noticed; pc ends one past the bad
// word.
TEST(Faults, MessageContinuesAnUnfinishedLineAndLeavesTheRegisters) {
  const auto run = runMachine({{0, instr(Opcode::LoadImmediate, 72)},
                               {1, instr(Opcode::WriteChar)},
                               {2, instr(Opcode::Push)},
                               {3, 30000}});
  EXPECT_EQ(run.out, "HFatal Error:  Bad Opcode line 3\n");
  EXPECT_EQ(run.state.acc, 72);
  EXPECT_EQ(run.state.sp, 899);
  EXPECT_EQ(run.state.pc, 4);
}

// The program has no way out of its loop, so only the budget ends it. After five steps pc points
// at the Add that would have been the sixth, and that Add has not touched acc.
TEST(StepBudget, StopsBeforeTheNextInstruction) {
  const auto run = runMachine({{0, instr(Opcode::LoadImmediate, 1)},
                               {1, instr(Opcode::Add, 10)},
                               {2, instr(Opcode::Jump, 1)},
                               {10, 1}},
                              "", 5);
  EXPECT_EQ(run.result.end, RunEnd::Stopped);
  EXPECT_EQ(run.state.acc, 3);  // LoadImmediate, Add, Jump, Add, Jump
  EXPECT_EQ(run.state.pc, 1);
}

}  // namespace
}  // namespace decmach
