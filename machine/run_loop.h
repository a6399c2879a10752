// The interpreter's loop, generic over an observer so that tools can watch or
// stop a run while the plain run pays nothing for it.
//
// An observer provides
//   static constexpr bool kActive;
//   bool beforeStep(Word pc);                  // false stops the run there
//   void afterStep(Word at, Word acc, Word sp); // `at` is the word just run
// and is only called when kActive is true. A fetch outside memory counts as a
// step of its own; afterStep then reports the address fetched.
//
// An observer that also has a member `std::uint64_t stepsLeft` bounds the run:
// the loop keeps the count in a register, stops before the next instruction
// (without asking beforeStep) once it is 0, counts down each instruction that
// beforeStep let run, and leaves what is left in the member when the run ends.
// (A count in the observer itself would be a load and a store per step.)
//
// A budgeted observer that looks at nothing else says so with
//   static constexpr bool kStepsOnly = true;
// (its beforeStep always lets the step run, its afterStep does nothing). Its
// loop counts the budget at taken jumps only: between two jumps the steps
// run one after the other in memory, so the count at a jump is the distance
// from the last one. A run from a jump can go straight on at most up to the
// fetch outside memory, so the loop stops at the jump after which the budget
// might run out before the next one, and the last steps up to the budget are
// counted one by one by a second copy of the loop.
//
// Such an observer may also stop the run before the instructions at a table
// of addresses and before every console read (ReadChar and the ReadNumber
// and ReadString calls), with members
//   const std::bitset<kDecodedSize>* stopBefore;  // none: nullptr
//   bool stopBeforeReads;
// The loop marks the decoded entries of those addresses while it runs, so a
// step looks at one byte of the entry it fetches anyway, and a read's
// handler looks at the flag.
//
// The handlers are written once. With g++ and clang each handler jumps to the
// next one through a table of label addresses (threaded dispatch, which lets
// the processor predict every handler's successor on its own); elsewhere, or
// with DECMACH_THREADED_DISPATCH defined to 0, the same bodies are the cases
// of a switch. Every source file that instantiates the loop is compiled with
// the loop's flags (decmach_loop_sources, cmake/loop_flags.cmake).
#pragma once

#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "machine/console_services.h"
#include "machine/decode.h"
#include "machine/faults.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"

#ifndef DECMACH_THREADED_DISPATCH
#if defined(__GNUC__)
#define DECMACH_THREADED_DISPATCH 1
#else
#define DECMACH_THREADED_DISPATCH 0
#endif
#endif

namespace decmach {

struct NoObserver {
  static constexpr bool kActive = false;
  bool beforeStep(Word) { return true; }
  void afterStep(Word, Word, Word) {}
};

template <class Observer>
concept BudgetedObserver = requires(Observer& o) {
  { o.stepsLeft } -> std::convertible_to<std::uint64_t>;
};

template <class Observer>
concept StepsOnlyObserver = BudgetedObserver<Observer> && requires { requires Observer::kStepsOnly; };

template <class Observer>
concept StoppingObserver = StepsOnlyObserver<Observer> && requires(Observer& o) {
  { o.stopBefore } -> std::convertible_to<const std::bitset<kDecodedSize>*>;
  { o.stopBeforeReads } -> std::convertible_to<bool>;
};

#if DECMACH_THREADED_DISPATCH
// Label addresses and computed gotos are a GNU extension.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif
// Makes a value opaque to the optimiser, which then keeps it in a register as
// it is instead of rebuilding it from what it was computed from (clang
// otherwise forms every jump target from `m` plus the offset of the entries).
#define DECMACH_IN_REGISTER(value) __asm__("" : "+r"(value))
#define DECMACH_HANDLER(name) handler_##name:
#define DECMACH_GO_TO_HANDLER() goto* kHandlers[static_cast<std::size_t>(handler)]
#else
#define DECMACH_IN_REGISTER(value) static_cast<void>(0)
#define DECMACH_HANDLER(name) case Handler::name:
#define DECMACH_GO_TO_HANDLER() goto dispatch
#endif

// A handler with lanes: the same body once for each lane, so that each copy has
// load, store and jump instructions of its own (see withLane).
#define DECMACH_LANE_COPY(copy, ...) DECMACH_HANDLER(copy) __VA_ARGS__
#define DECMACH_LANED_HANDLER(name, ...) DECMACH_LANE_NAMES(DECMACH_LANE_COPY, name, __VA_ARGS__)

// A stop mark is rare: the common path goes straight on to the dispatch.
#if defined(__GNUC__)
#define DECMACH_UNLIKELY(condition) __builtin_expect(static_cast<long>(condition), 0)
#else
#define DECMACH_UNLIKELY(condition) (condition)
#endif

#define DECMACH_PC() static_cast<Word>(ip - decoded)
#define DECMACH_SP() static_cast<Word>(static_cast<std::uint32_t>(sp))

// Fetches the decoded word at pc and runs its handler; the observer sees the
// fetch first.
#define DECMACH_NEXT_STEP()                                                    \
  do {                                                                         \
    if constexpr (kLooks) {                                                    \
      at = DECMACH_PC();                                                       \
      if constexpr (kBudgeted) {                                               \
        if (stepsLeft == 0) goto stopped;                                      \
      }                                                                        \
      if constexpr (kStops) {                                                  \
        if (DECMACH_UNLIKELY(ip->stopMark != 0) && (*stopTable)[static_cast<std::size_t>(ip - decoded)]) \
          goto stopBefore;                                                     \
      }                                                                        \
      if (!observer.beforeStep(at)) goto stopped;                              \
      if constexpr (kBudgeted) --stepsLeft;                                    \
    } else if constexpr (kStops) {                                             \
      if (DECMACH_UNLIKELY(ip->stopMark != 0) && (*stopTable)[static_cast<std::size_t>(ip - decoded)]) \
        goto stopBefore;                                                       \
    }                                                                          \
    handler = ip->handler;                                                     \
    operand = ip->operand;                                                     \
    DECMACH_GO_TO_HANDLER();                                                      \
  } while (0)

// The end of an instruction that goes on with the word after it.
#define DECMACH_STEP_DONE()                                                    \
  do {                                                                         \
    if constexpr (kLooks) observer.afterStep(at, acc, DECMACH_SP());           \
    ++ip;                                                                      \
    DECMACH_NEXT_STEP();                                                       \
  } while (0)

// The end of a jump taken: the next step is the word at `target`. Its loads
// go through ip as it is, which leaves clang free to keep the target
// elsewhere (one move fewer in Return). Counting at jumps, the budget's end
// moves by the distance jumped less the steps since the last jump, and the
// run stops here when the end comes within the reach of a run straight on.
#define DECMACH_JUMP_TO(target)                                                \
  do {                                                                         \
    if constexpr (kLooks) observer.afterStep(at, acc, DECMACH_SP());           \
    if constexpr (kAtJumps) {                                                  \
      DecodedWord* const next = decoded + (target);                            \
      budgetEnd += DECMACH_ADDRESS(next) - DECMACH_ADDRESS(ip) - sizeof(DecodedWord); \
      ip = next;                                                               \
    } else {                                                                   \
      ip = decoded + (target);                                                 \
    }                                                                          \
    /* A plain if, so that the label is used whatever the loop. */             \
    if (kAtJumps && budgetEnd < budgetFence) goto nearBudgetEnd;               \
    DECMACH_IN_REGISTER(ip);                                                   \
    DECMACH_NEXT_STEP();                                                       \
  } while (0)

// Counting at jumps: the steps left before the word at ip runs.
#define DECMACH_ADDRESS(entry) reinterpret_cast<std::uintptr_t>(entry)
#define DECMACH_STEPS_BEFORE_IP() ((budgetEnd - DECMACH_ADDRESS(ip)) / sizeof(DecodedWord))

// Call pushes the address of the Call word itself.
#define DECMACH_PUSH_RETURN_ADDRESS()                                          \
  do {                                                                         \
    if (sp - 1 >= kWords) DECMACH_FAULT(StackOverflow);                        \
    --sp;                                                                      \
    storeWord(m, static_cast<Word>(sp), DECMACH_PC());                         \
  } while (0)

// The registers as the state holds them while a string service runs: pc
// holds the service number, sp the Call's return address.
#define DECMACH_SHOW_STATE()                                                   \
  do {                                                                         \
    m.pc = static_cast<Word>(operand);                                         \
    m.acc = acc;                                                               \
    m.sp = DECMACH_SP();                                                       \
  } while (0)

// Pops the return address p and goes on at p + 1.
#define DECMACH_RETURN()                                                       \
  do {                                                                         \
    const std::size_t popped = static_cast<std::uint32_t>(memory[sp]);         \
    if (popped < kDecodedSize - 1) {                                           \
      ++sp;                                                                    \
      DECMACH_JUMP_TO(popped + 1);                                             \
    }                                                                          \
    goto returnFar;                                                            \
  } while (0)

// A read that the observer stops before: the step is given back.
#define DECMACH_STOP_BEFORE_READ()                                             \
  do {                                                                         \
    /* A plain if, so that the label is used whatever the loop. */            \
    if (kStops && stopReads) {                                                 \
      if constexpr (kBudgeted && !kAtJumps) ++stepsLeft;                       \
      goto stopBefore;                                                         \
    }                                                                          \
  } while (0)

#define DECMACH_FAULT(kind)                                                    \
  do {                                                                         \
    result.fault = Fault::kind;                                                \
    at = DECMACH_PC();                                                         \
    if constexpr (kAtJumps) stepsLeft = DECMACH_STEPS_BEFORE_IP() - 1;         \
    goto faulted;                                                              \
  } while (0)

namespace detail {

// The loop; kAtJumps: a StepsOnlyObserver's budget counted at jumps, the run
// entered with pc in 0..999 and at least kDecodedSize - pc steps left.
// `refreshed`: the decoded table is as the loop before in the same run left it.
template <class Observer, bool kAtJumps>
RunResult runLoop(MachineState& m, Console& console, Observer& observer, bool refreshed) {
#if DECMACH_THREADED_DISPATCH
  static void* const kHandlers[] = {
#define DECMACH_HANDLER_ADDRESS(name, ...) &&handler_##name,
#define DECMACH_LANE_ADDRESSES(name) DECMACH_LANE_NAMES(DECMACH_HANDLER_ADDRESS, name)
      DECMACH_HANDLER_LIST(DECMACH_HANDLER_ADDRESS, DECMACH_LANE_ADDRESSES)
#undef DECMACH_LANE_ADDRESSES
#undef DECMACH_HANDLER_ADDRESS
  };
#endif
  constexpr std::size_t kWords = static_cast<std::size_t>(kMemorySize);
  if (!refreshed) refreshDecoded(m);
  Word* const memory = m.memory.data();
  DecodedWord* decoded = m.decoded.data();
  DECMACH_IN_REGISTER(decoded);
  // The registers live in locals; the state sees them when a service runs and
  // when the run ends. Inside the loop pc is held as a pointer to its decoded
  // entry and is always 0..999: the successor of a word in memory, a jump or
  // call operand, or a checked return address.
  Word acc = m.acc;
  // sp is held as the unsigned value of its word, so that one compare checks
  // it against both ends of memory.
  std::size_t sp = static_cast<std::uint32_t>(m.sp);
  DecodedWord* ip = decoded;  // at the entry of pc
  Word at = m.pc;  // the address of the word being executed
  Word endPc = 0;  // pc when the run ends
  Word outside = 0;  // a return address past the decoded entries
  RunResult result;
  // The entry being run; the operand is kept wide, ready to index memory.
  Handler handler = Handler::Undecoded;
  std::size_t operand = 0;
  // The steps a budgeted observer allows still.
  constexpr bool kBudgeted = BudgetedObserver<Observer>;
  std::uint64_t stepsLeft = 0;
  if constexpr (kBudgeted) stepsLeft = observer.stepsLeft;
  // Whether the observer is asked about each step.
  constexpr bool kLooks = Observer::kActive && !kAtJumps;
  // Counting at jumps: where the budget would run out in a run straight on
  // from ip (the address of that entry, which may lie past the table), and
  // the least such end that no run from a jump target can reach: the end of
  // the table, so that a target in memory has its steps up to the fetch
  // outside it (900 - t + 1 of them) and a target past memory its one.
  std::uintptr_t budgetEnd = 0;
  const std::uintptr_t budgetFence = DECMACH_ADDRESS(decoded) + kDecodedSize * sizeof(DecodedWord);
  // Where it stops besides.
  constexpr bool kStops = StoppingObserver<Observer>;
  const std::bitset<kDecodedSize>* stopTable = nullptr;
  bool stopReads = false;
  if constexpr (kStops) {
    stopTable = observer.stopBefore;
    stopReads = observer.stopBeforeReads;
    if (stopTable != nullptr) markStops(m, *stopTable, true);
  }

  if (static_cast<std::uint32_t>(at) >= kDecodedSize) goto fetchOutside;
  ip = decoded + static_cast<std::uint32_t>(at);
  if constexpr (kAtJumps) budgetEnd = DECMACH_ADDRESS(ip) + static_cast<std::uintptr_t>(stepsLeft) * sizeof(DecodedWord);
  DECMACH_NEXT_STEP();

#if !DECMACH_THREADED_DISPATCH
dispatch:
  switch (handler) {
#endif

  DECMACH_HANDLER(Undecoded) {
    const auto a = static_cast<std::size_t>(ip - decoded);  // a memory word's
    const Word word = memory[a];
    DecodedWord fresh = withLane(decodeWord(word));
    fresh.stopMark = ip->stopMark;
    *ip = fresh;
    m.decodedFrom[a] = word;
    handler = fresh.handler;
    operand = fresh.operand;
    DECMACH_GO_TO_HANDLER();
  }

  DECMACH_HANDLER(Halt) {
    result.end = RunEnd::Halted;
    if constexpr (kAtJumps) stepsLeft = DECMACH_STEPS_BEFORE_IP() - 1;
    if constexpr (kLooks) observer.afterStep(at, acc, DECMACH_SP());
    endPc = DECMACH_PC() + 1;
    goto finish;
  }

  DECMACH_LANED_HANDLER(Load, {
    acc = memory[operand];
    DECMACH_STEP_DONE();
  })
  DECMACH_HANDLER(LoadIndirect) {
    const Word a = memory[operand];
    if (!inMemory(a)) DECMACH_FAULT(BadAddress);
    acc = memory[static_cast<std::uint32_t>(a)];
    DECMACH_STEP_DONE();
  }
  DECMACH_HANDLER(LoadImmediate) {
    acc = static_cast<Word>(operand);
    DECMACH_STEP_DONE();
  }
  DECMACH_LANED_HANDLER(Store, {
    storeWord(m, static_cast<Word>(operand), acc);
    DECMACH_STEP_DONE();
  })
  DECMACH_HANDLER(StoreIndirect) {
    const Word a = memory[operand];
    if (!inMemory(a)) DECMACH_FAULT(BadAddress);
    storeWord(m, a, acc);
    DECMACH_STEP_DONE();
  }

  DECMACH_LANED_HANDLER(Add, {
    acc = wrapAdd(acc, memory[operand]);
    DECMACH_STEP_DONE();
  })
  DECMACH_LANED_HANDLER(Subtract, {
    acc = wrapSubtract(acc, memory[operand]);
    DECMACH_STEP_DONE();
  })
  DECMACH_LANED_HANDLER(Multiply, {
    acc = wrapMultiply(acc, memory[operand]);
    DECMACH_STEP_DONE();
  })
  DECMACH_LANED_HANDLER(Divide, {
    const Word divisor = memory[operand];
    if (divisor == 0) DECMACH_FAULT(DivideByZero);
    acc = wrapDivide(acc, divisor);
    DECMACH_STEP_DONE();
  })

  DECMACH_HANDLER(ReadChar) {
    DECMACH_STOP_BEFORE_READ();
    acc = readChar(console);
    DECMACH_STEP_DONE();
  }
  DECMACH_HANDLER(WriteChar) {
    writeChar(console, acc);
    DECMACH_STEP_DONE();
  }

  DECMACH_HANDLER(Jump) { DECMACH_JUMP_TO(operand); }
  DECMACH_HANDLER(JumpIfPositive) {
    if (acc > 0) DECMACH_JUMP_TO(operand);
    DECMACH_STEP_DONE();
  }
  DECMACH_HANDLER(JumpIfNegative) {
    if (acc < 0) DECMACH_JUMP_TO(operand);
    DECMACH_STEP_DONE();
  }
  DECMACH_HANDLER(JumpIfZero) {
    if (acc == 0) DECMACH_JUMP_TO(operand);
    DECMACH_STEP_DONE();
  }

  // Call pushes the address of the Call word itself; Return goes on after
  // the word whose address it pops.
  DECMACH_HANDLER(Call) {
    DECMACH_PUSH_RETURN_ADDRESS();
    DECMACH_JUMP_TO(operand);
  }
  // A service call pushes its return address like any Call, runs its
  // service and then returns as Return does. The return address is read back
  // after the service: ReadString may have written over it.
  DECMACH_HANDLER(CallPrintNumber) {
    DECMACH_PUSH_RETURN_ADDRESS();
    printNumber(console, acc);
    DECMACH_RETURN();
  }
  DECMACH_HANDLER(CallReadNumber) {
    DECMACH_STOP_BEFORE_READ();
    DECMACH_PUSH_RETURN_ADDRESS();
    acc = readNumber(console, acc);
    DECMACH_RETURN();
  }
  // The string services see the machine as the loop holds it.
  DECMACH_HANDLER(CallPrintString) {
    DECMACH_PUSH_RETURN_ADDRESS();
    DECMACH_SHOW_STATE();
    if (printString(m, console) == ServiceResult::BadAddress) DECMACH_FAULT(BadAddress);
    DECMACH_RETURN();
  }
  DECMACH_HANDLER(CallReadString) {
    DECMACH_STOP_BEFORE_READ();
    DECMACH_PUSH_RETURN_ADDRESS();
    DECMACH_SHOW_STATE();
    if (readString(m, console) == ServiceResult::BadAddress) DECMACH_FAULT(BadAddress);
    DECMACH_RETURN();
  }
  DECMACH_HANDLER(Return) {
    if (sp >= kWords) DECMACH_FAULT(StackUnderflow);
    DECMACH_RETURN();
  }

  DECMACH_HANDLER(Push) {
    if (sp - 1 >= kWords) DECMACH_FAULT(StackOverflow);
    --sp;
    storeWord(m, static_cast<Word>(sp), acc);
    DECMACH_STEP_DONE();
  }
  DECMACH_HANDLER(Pop) {
    if (sp >= kWords) DECMACH_FAULT(StackUnderflow);
    acc = memory[sp];
    ++sp;
    DECMACH_STEP_DONE();
  }

  DECMACH_HANDLER(NoOp) { DECMACH_STEP_DONE(); }

  // A return address that is not the address of a memory word. It is read
  // again here rather than kept from the Return, which leaves the common path
  // free to keep it in any register.
  returnFar: {
    const Word target = wrapAdd(memory[sp], 1);
    ++sp;
    if (target == 0) DECMACH_JUMP_TO(0);  // the address -1
    outside = target;
    goto returnOutside;
  }

  DECMACH_HANDLER(BadOpcode) { DECMACH_FAULT(BadOpcode); }
  DECMACH_HANDLER(BadOperandAddress)
  DECMACH_HANDLER(FetchOutside) { DECMACH_FAULT(BadAddress); }

#if !DECMACH_THREADED_DISPATCH
  }
#endif

  // The exits of the loop. Who comes to each label, and in which state:
  //   returnOutside  from returnFar: a Return (or a service's return) popped
  //                  an address whose successor `outside` lies past the
  //                  decoded entries; the Return is done but not yet seen by
  //                  the observer.
  //   fetchOutside   from the entry, when the run starts with pc outside
  //                  0..999, and from returnOutside: `at` is the address to
  //                  fetch, which faults (the fetch is a step of its own).
  //   faulted        from DECMACH_FAULT in a handler (`at` is the faulting
  //                  word, result.fault set) and from fetchOutside; the
  //                  registers are as before the faulting step.
  //   stopped        from DECMACH_NEXT_STEP and fetchOutside when the
  //                  budget was spent or the observer's beforeStep said no:
  //                  `at` is the word that has not run.
  //   finish         from Halt, faulted and stopped, with endPc set: the
  //                  registers go back to the state.
returnOutside:
  if constexpr (kAtJumps) stepsLeft = DECMACH_STEPS_BEFORE_IP() - 1;  // the Return's
  if constexpr (kLooks) observer.afterStep(at, acc, DECMACH_SP());
  at = outside;

fetchOutside:
  // A return address far outside memory: fault at the fetch there. (A plain
  // if, so that the label below is used whatever the observer.)
  if constexpr (kBudgeted) {
    if (stepsLeft == 0) goto stopped;
  }
  if (kLooks && !observer.beforeStep(at)) goto stopped;
  if constexpr (kBudgeted) --stepsLeft;
  result.fault = Fault::BadAddress;

faulted:
  result.end = RunEnd::Faulted;
  reportFault(console.output, result.fault, at);
  if constexpr (kLooks) observer.afterStep(at, acc, DECMACH_SP());
  endPc = wrapAdd(at, 1);
  goto finish;

nearBudgetEnd:
  // Counting at jumps: stopped before the jump's target.
  if constexpr (kAtJumps) {
    stepsLeft = DECMACH_STEPS_BEFORE_IP();
    at = DECMACH_PC();
  }
  goto stopped;

stopBefore:
  // Before an address of the table or a read; the budget as before the step.
  if constexpr (kStops) {
    if constexpr (kAtJumps) stepsLeft = DECMACH_STEPS_BEFORE_IP();
    at = DECMACH_PC();
  }

stopped:
  result.end = RunEnd::Stopped;
  endPc = at;

finish:
  if constexpr (kBudgeted) observer.stepsLeft = stepsLeft;
  if constexpr (kStops) {
    if (stopTable != nullptr) markStops(m, *stopTable, false);
  }
  m.pc = endPc;
  m.acc = acc;
  m.sp = DECMACH_SP();
  return result;
}

}  // namespace detail

template <class Observer>
RunResult runObserved(MachineState& m, Console& console, Observer& observer) {
  bool refreshed = false;
  if constexpr (StepsOnlyObserver<Observer>) {
    // At most this many steps in one loop counting at jumps, so that the
    // budget's end, an address as far past the table as steps are left,
    // stays within the address space (32 bits in WebAssembly).
    constexpr std::uint64_t kLongestPass = std::uint64_t{1} << 40;
    const std::uintptr_t tableEnd = reinterpret_cast<std::uintptr_t>(m.decoded.data() + kDecodedSize);
    const std::uint64_t room = (UINTPTR_MAX - tableEnd) / sizeof(DecodedWord);
    const std::uint64_t longestPass = room < kLongestPass ? room : kLongestPass;
    for (;; refreshed = true) {
      const auto pc = static_cast<std::uint32_t>(m.pc);
      const std::uint64_t total = observer.stepsLeft;
      if (pc >= kDecodedSize || total < kDecodedSize - pc || longestPass < kDecodedSize) break;
      const std::uint64_t pass = total < longestPass ? total : longestPass;
      observer.stepsLeft = pass;
      const RunResult result = detail::runLoop<Observer, true>(m, console, observer, refreshed);
      const std::uint64_t left = observer.stepsLeft;
      observer.stepsLeft += total - pass;
      if (result.end != RunEnd::Stopped) return result;
      // Stopped near the end of its pass, where the last steps go one by
      // one, or else before one of the observer's stops.
      const auto at = static_cast<std::uint32_t>(m.pc);
      if (at < kDecodedSize && left >= kDecodedSize - at) return result;
    }
  }
  return detail::runLoop<Observer, false>(m, console, observer, refreshed);
}

#undef DECMACH_HANDLER
#undef DECMACH_LANE_COPY
#undef DECMACH_LANED_HANDLER
#undef DECMACH_IN_REGISTER
#undef DECMACH_GO_TO_HANDLER
#undef DECMACH_NEXT_STEP
#undef DECMACH_STEP_DONE
#undef DECMACH_JUMP_TO
#undef DECMACH_FAULT
#undef DECMACH_STOP_BEFORE_READ
#undef DECMACH_RETURN
#undef DECMACH_SHOW_STATE
#undef DECMACH_PUSH_RETURN_ADDRESS
#undef DECMACH_PC
#undef DECMACH_UNLIKELY
#undef DECMACH_SP
#undef DECMACH_ADDRESS
#undef DECMACH_STEPS_BEFORE_IP
#if DECMACH_THREADED_DISPATCH
#pragma GCC diagnostic pop
#endif

}  // namespace decmach
