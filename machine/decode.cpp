#include "machine/decode.h"

#include "machine/machine_state.h"
#include "machine/opcode_table.h"

namespace decmach {

namespace {

constexpr Step kStepOfOpcode[] = {
    Step::Halt,       Step::Load,           Step::LoadIndirect,   Step::LoadImmediate,
    Step::Store,      Step::StoreIndirect,  Step::Add,            Step::Subtract,
    Step::Multiply,   Step::Divide,         Step::ReadChar,       Step::WriteChar,
    Step::Jump,       Step::JumpIfPositive, Step::JumpIfNegative, Step::JumpIfZero,
    Step::Call,       Step::Return,         Step::Push,           Step::Pop,
    Step::NoOp,
};
static_assert(std::size(kStepOfOpcode) == kOpcodes.size());

Step serviceCallStep(Service s) {
  switch (s) {
    case Service::PrintNumber: return Step::CallPrintNumber;
    case Service::PrintString: return Step::CallPrintString;
    case Service::ReadNumber: return Step::CallReadNumber;
    case Service::ReadString: return Step::CallReadString;
  }
  return Step::Call;
}

}  // namespace

DecodedWord decodeWord(Word w) {
  const Word opcode = opcodeOf(w);
  const OpcodeInfo* info = findOpcode(opcode);
  if (info == nullptr) return {Step::BadOpcode, 0};
  // Opcodes 1..20 come only from words of 1000 and more, so their operand is
  // 0..999; Halt's may be negative, but Halt ignores it.
  const Word operand = operandOf(w);
  const auto field = static_cast<std::uint16_t>(operand < 0 ? 0 : operand);
  if (info->operand == OperandKind::Address && !inMemory(operand))
    return {Step::BadOperandAddress, field};
  if (info->opcode == Opcode::Call) {
    if (auto service = serviceOf(operand)) return {serviceCallStep(*service), field};
  }
  return {kStepOfOpcode[static_cast<std::size_t>(opcode)], field};
}

DecodedWord withLane(DecodedWord d) {
  switch (d.step) {
#define DECMACH_NO_LANES(name)
#define DECMACH_LANE_ZERO(name) case Step::name:
    DECMACH_STEP_LIST(DECMACH_NO_LANES, DECMACH_LANE_ZERO)
#undef DECMACH_LANE_ZERO
#undef DECMACH_NO_LANES
      d.step = static_cast<Step>(static_cast<unsigned>(d.step) + d.operand % kLanes);
      break;
    default:
      break;
  }
  return d;
}

void resetDecoded(MachineState& state) {
  for (std::size_t a = 0; a < kDecodedSize; ++a)
    state.decoded[a] = a < static_cast<std::size_t>(kMemorySize) ? DecodedWord{}
                                                                  : DecodedWord{Step::FetchOutside, 0};
}

}  // namespace decmach
