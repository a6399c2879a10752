// Fuzz target: any memory image and any standard input, run with a step
// budget so that endless programs end. The interpreter's loop (predecoded,
// registers in locals) is compared with a plain loop written from the
// instruction table, which fetches and decodes every word afresh; both use the
// same console operations, each over its own copy of the input handed over in
// different chunk sizes.
//
// Input: bytes 0-1 (little endian) give the number of memory words, modulo
// 901; byte 2 picks the chunk size of standard input. Then five bytes per word
// from address 0: a tag and a little-endian 32-bit value u. A tag below 0xC0
// makes an instruction-like word, (u mod 23000) - 1000, which covers every
// opcode, the negative Halt words and the first invalid ones on either side;
// any other tag takes u as it is. The bytes after the image are standard input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "machine/console_services.h"
#include "machine/faults.h"
#include "machine/machine_state.h"
#include "machine/opcode_table.h"
#include "machine/run_program.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace {

using namespace decmach;

constexpr std::uint64_t kBudget = 20000;

void check(bool ok) {
  if (!ok) std::abort();
}

bool addressing(Opcode op) {
  switch (op) {
    case Opcode::Load: case Opcode::LoadIndirect: case Opcode::Store: case Opcode::StoreIndirect:
    case Opcode::Add: case Opcode::Subtract: case Opcode::Multiply: case Opcode::Divide:
      return true;
    default:
      return false;
  }
}

// One instruction per turn: fetch, decode, execute, pc + 1. Faults end the run
// with pc just past the faulting word, as the real loop leaves it.
RunResult referenceRun(MachineState& m, Console& console, std::uint64_t budget) {
  auto& mem = m.memory;
  const auto cell = [&](Word a) -> Word& { return mem[static_cast<std::size_t>(a)]; };
  for (;; m.pc = wrapAdd(m.pc, 1)) {
    if (budget-- == 0) return {RunEnd::Stopped, Fault::BadOpcode};
    const Word at = m.pc;
    const auto fault = [&](Fault f) {
      reportFault(console.output, f, at);
      m.pc = wrapAdd(at, 1);
      return RunResult{RunEnd::Faulted, f};
    };
    if (!inMemory(at)) return fault(Fault::BadAddress);
    const Word w = cell(at);
    const Word number = opcodeOf(w);
    const Word operand = operandOf(w);
    if (findOpcode(number) == nullptr) return fault(Fault::BadOpcode);
    const auto op = static_cast<Opcode>(number);
    if (addressing(op) && !inMemory(operand)) return fault(Fault::BadAddress);
    switch (op) {
      case Opcode::Halt:
        m.pc = wrapAdd(at, 1);
        return {RunEnd::Halted, Fault::BadOpcode};
      case Opcode::Load: m.acc = cell(operand); break;
      case Opcode::LoadIndirect:
        if (!inMemory(cell(operand))) return fault(Fault::BadAddress);
        m.acc = cell(cell(operand));
        break;
      case Opcode::LoadImmediate: m.acc = operand; break;
      case Opcode::Store: cell(operand) = m.acc; break;
      case Opcode::StoreIndirect:
        if (!inMemory(cell(operand))) return fault(Fault::BadAddress);
        cell(cell(operand)) = m.acc;
        break;
      case Opcode::Add: m.acc = wrapAdd(m.acc, cell(operand)); break;
      case Opcode::Subtract: m.acc = wrapSubtract(m.acc, cell(operand)); break;
      case Opcode::Multiply: m.acc = wrapMultiply(m.acc, cell(operand)); break;
      case Opcode::Divide:
        if (cell(operand) == 0) return fault(Fault::DivideByZero);
        m.acc = cell(operand) == -1 ? wrapSubtract(0, m.acc) : m.acc / cell(operand);
        break;
      case Opcode::ReadChar: m.acc = readChar(console); break;
      case Opcode::WriteChar: writeChar(console, m.acc); break;
      case Opcode::Jump: m.pc = operand - 1; break;
      case Opcode::JumpIfPositive: if (m.acc > 0) m.pc = operand - 1; break;
      case Opcode::JumpIfNegative: if (m.acc < 0) m.pc = operand - 1; break;
      case Opcode::JumpIfZero: if (m.acc == 0) m.pc = operand - 1; break;
      case Opcode::Call:
        if (m.sp < 1) return fault(Fault::StackOverflow);
        cell(--m.sp) = m.pc;
        m.pc = operand;
        if (const auto service = serviceOf(operand)) {
          ServiceResult r = ServiceResult::Done;
          switch (*service) {
            case Service::PrintNumber: printNumber(console, m.acc); break;
            case Service::PrintString: r = printString(m, console); break;
            case Service::ReadNumber: m.acc = readNumber(console, m.acc); break;
            case Service::ReadString: r = readString(m, console); break;
          }
          if (r == ServiceResult::BadAddress) return fault(Fault::BadAddress);
          m.pc = cell(m.sp++);
        } else {
          m.pc = operand - 1;
        }
        break;
      case Opcode::Return:
        if (m.sp > 899) return fault(Fault::StackUnderflow);
        m.pc = cell(m.sp++);
        break;
      case Opcode::Push:
        if (m.sp < 1) return fault(Fault::StackOverflow);
        cell(--m.sp) = m.acc;
        break;
      case Opcode::Pop:
        if (m.sp > 899) return fault(Fault::StackUnderflow);
        m.acc = cell(m.sp++);
        break;
      case Opcode::NoOp: break;
    }
  }
}

struct Outcome {
  MachineState state;
  RunResult result;
  std::string out;
  bool atEnd = false;
  bool failed = false;
  std::int8_t ascii = 0;
};

template <class Run>
Outcome runOnce(const MachineState& image, std::string_view input, std::size_t chunk, Run run) {
  Outcome o;
  o.state = image;
  MemoryReader reader(input, chunk);
  StringWriter sink;
  OutputBuffer out(sink);
  CharSource in(reader, LineEnds::Raw, &out);
  Console console(in, out);
  o.result = run(o.state, console);
  out.flush();
  o.out = std::move(sink.text);
  o.atEnd = in.atEnd();
  o.failed = in.failed();
  o.ascii = console.ascii;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::size_t words = (data[0] | static_cast<std::size_t>(data[1]) << 8) % (kMemorySize + 1u);
  const std::size_t chunk = data[2] >= 0x80 ? SIZE_MAX : (data[2] & 0x1F) + 1u;
  std::size_t at = 3;
  MachineState image;
  for (std::size_t a = 0; a < words && at + 5 <= size; ++a, at += 5) {
    const std::uint32_t u = data[at + 1] | static_cast<std::uint32_t>(data[at + 2]) << 8 |
                            static_cast<std::uint32_t>(data[at + 3]) << 16 |
                            static_cast<std::uint32_t>(data[at + 4]) << 24;
    image.memory[a] = data[at] < 0xC0 ? static_cast<Word>(u % 23000) - 1000 : static_cast<Word>(u);
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + at, size - at);

  const Outcome real = runOnce(image, input, chunk, [](MachineState& m, Console& c) {
    return runProgram(m, c, kBudget);
  });
  const Outcome want = runOnce(image, input, 1, [](MachineState& m, Console& c) {
    return referenceRun(m, c, kBudget);
  });

  check(real.result.end == want.result.end);
  if (real.result.end == RunEnd::Faulted) check(real.result.fault == want.result.fault);
  check(real.state.memory == want.state.memory);
  check(real.state.pc == want.state.pc && real.state.acc == want.state.acc &&
        real.state.sp == want.state.sp);
  check(real.out == want.out);
  check(real.atEnd == want.atEnd && real.failed == want.failed && real.ascii == want.ascii);
  check(real.state.sp >= 0 && real.state.sp <= kEmptyStack);
  return 0;
}
