// The interpreter's loop, generic over an observer so that tools can watch or
// stop a run while the plain run pays nothing for it.
//
// An observer provides
//   static constexpr bool kActive;
//   bool beforeStep(Word pc);                  // false stops the run there
//   void afterStep(Word at, Word acc, Word sp); // `at` is the word just run
// and is only called when kActive is true. A fetch outside memory counts as a
// step of its own; afterStep then reports the address fetched.
#pragma once

#include <cstdint>

#include "machine/console_services.h"
#include "machine/decode.h"
#include "machine/faults.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"

namespace decmach {

struct NoObserver {
  static constexpr bool kActive = false;
  bool beforeStep(Word) { return true; }
  void afterStep(Word, Word, Word) {}
};

template <class Observer>
RunResult runObserved(MachineState& m, Console& console, Observer& observer) {
  resetDecoded(m);
  auto& memory = m.memory;
  auto& decoded = m.decoded;
  // The registers live in locals; the state sees them when a service runs and
  // when the run ends.
  Word pc = m.pc;
  Word acc = m.acc;
  Word sp = m.sp;
  Word at = pc;  // the address of the word being executed
  RunResult result;
  DecodedWord d;

  // Every pc that reaches the top of the loop is 0..999: the successor of a
  // word in memory, a jump or call operand, or a checked return address.
  if (static_cast<std::uint32_t>(pc) >= kDecodedSize) goto fetchOutside;

  for (;;) {
    at = pc;
    if constexpr (Observer::kActive) {
      if (!observer.beforeStep(pc)) {
        result.end = RunEnd::Stopped;
        goto finish;
      }
    }
  dispatch:
    d = decoded[static_cast<std::size_t>(pc)];
    switch (d.step) {
      case Step::Undecoded:
        decoded[static_cast<std::size_t>(pc)] = decodeWord(memory[static_cast<std::size_t>(pc)]);
        goto dispatch;

      case Step::Halt:
        result.end = RunEnd::Halted;
        if constexpr (Observer::kActive) observer.afterStep(at, acc, sp);
        pc = wrapAdd(pc, 1);
        goto finish;

      case Step::Load:
        acc = memory[d.operand];
        break;
      case Step::LoadIndirect: {
        const Word a = memory[d.operand];
        if (!inMemory(a)) {
          result.fault = Fault::BadAddress;
          goto faulted;
        }
        acc = memory[static_cast<std::size_t>(a)];
        break;
      }
      case Step::LoadImmediate:
        acc = d.operand;
        break;
      case Step::Store:
        storeWord(m, d.operand, acc);
        break;
      case Step::StoreIndirect: {
        const Word a = memory[d.operand];
        if (!inMemory(a)) {
          result.fault = Fault::BadAddress;
          goto faulted;
        }
        storeWord(m, a, acc);
        break;
      }

      case Step::Add:
        acc = wrapAdd(acc, memory[d.operand]);
        break;
      case Step::Subtract:
        acc = wrapSubtract(acc, memory[d.operand]);
        break;
      case Step::Multiply:
        acc = wrapMultiply(acc, memory[d.operand]);
        break;
      case Step::Divide: {
        const Word divisor = memory[d.operand];
        if (divisor == 0) {
          result.fault = Fault::DivideByZero;
          goto faulted;
        }
        acc = wrapDivide(acc, divisor);
        break;
      }

      case Step::ReadChar:
        acc = readChar(console);
        break;
      case Step::WriteChar:
        writeChar(console, acc);
        break;

      // A jump sets pc to operand - 1; the common increment makes it the operand.
      case Step::Jump:
        pc = d.operand - 1;
        break;
      case Step::JumpIfPositive:
        if (acc > 0) pc = d.operand - 1;
        break;
      case Step::JumpIfNegative:
        if (acc < 0) pc = d.operand - 1;
        break;
      case Step::JumpIfZero:
        if (acc == 0) pc = d.operand - 1;
        break;

      // Call pushes the address of the Call word itself; Return goes on after
      // the word whose address it pops.
      case Step::Call:
        if (!inMemory(wrapSubtract(sp, 1))) {
          result.fault = Fault::StackOverflow;
          goto faulted;
        }
        --sp;
        storeWord(m, sp, pc);
        pc = d.operand - 1;
        break;
      case Step::CallPrintNumber:
      case Step::CallPrintString:
      case Step::CallReadNumber:
      case Step::CallReadString: {
        if (!inMemory(wrapSubtract(sp, 1))) {
          result.fault = Fault::StackOverflow;
          goto faulted;
        }
        --sp;
        storeWord(m, sp, pc);
        m.pc = d.operand;
        m.acc = acc;
        m.sp = sp;
        const ServiceResult r = runService(m, console, static_cast<Service>(d.operand));
        acc = m.acc;
        if (r == ServiceResult::BadAddress) {
          result.fault = Fault::BadAddress;
          goto faulted;
        }
        // The return address is read back after the service: ReadString may
        // have written over it.
        goto popReturn;
      }
      case Step::Return:
        if (!inMemory(sp)) {
          result.fault = Fault::StackUnderflow;
          goto faulted;
        }
        goto popReturn;

      case Step::Push:
        if (!inMemory(wrapSubtract(sp, 1))) {
          result.fault = Fault::StackOverflow;
          goto faulted;
        }
        --sp;
        storeWord(m, sp, acc);
        break;
      case Step::Pop:
        if (!inMemory(sp)) {
          result.fault = Fault::StackUnderflow;
          goto faulted;
        }
        acc = memory[static_cast<std::size_t>(sp)];
        ++sp;
        break;

      case Step::NoOp:
        break;

      case Step::BadOpcode:
        result.fault = Fault::BadOpcode;
        goto faulted;
      case Step::BadOperandAddress:
      case Step::FetchOutside:
        result.fault = Fault::BadAddress;
        goto faulted;
    }
    if constexpr (Observer::kActive) observer.afterStep(at, acc, sp);
    ++pc;  // pc is -1..899 here
    continue;

  popReturn:
    pc = wrapAdd(memory[static_cast<std::size_t>(sp)], 1);
    ++sp;
    if constexpr (Observer::kActive) observer.afterStep(at, acc, sp);
    if (static_cast<std::uint32_t>(pc) < kDecodedSize) continue;
    goto fetchOutside;
  }

fetchOutside:
  // A return address far outside memory: fault at the fetch there.
  at = pc;
  if constexpr (Observer::kActive) {
    if (!observer.beforeStep(pc)) {
      result.end = RunEnd::Stopped;
      goto finish;
    }
  }
  result.fault = Fault::BadAddress;

faulted:
  result.end = RunEnd::Faulted;
  reportFault(console.output, result.fault, at);
  if constexpr (Observer::kActive) observer.afterStep(at, acc, sp);
  pc = wrapAdd(at, 1);

finish:
  m.pc = pc;
  m.acc = acc;
  m.sp = sp;
  return result;
}

}  // namespace decmach
