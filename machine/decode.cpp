#include "machine/decode.h"

#include <cstdint>
#include <cstring>

#include "machine/machine_state.h"
#include "machine/opcode_table.h"

namespace decmach {

namespace {

// Each opcode's handler has the opcode's name.
constexpr Handler kHandlerOfOpcode[] = {
#define DECMACH_OPCODE_HANDLER(number, name, kind, effect) Handler::name,
    DECMACH_OPCODE_TABLE(DECMACH_OPCODE_HANDLER)
#undef DECMACH_OPCODE_HANDLER
};

// Each service has a handler of its own, Call and the service's name.
Handler serviceCallHandler(Service s) {
  switch (s) {
#define DECMACH_SERVICE_HANDLER(number, name, effect) \
  case Service::name:                                 \
    return Handler::Call##name;
    DECMACH_SERVICE_TABLE(DECMACH_SERVICE_HANDLER)
#undef DECMACH_SERVICE_HANDLER
  }
  return Handler::Call;
}

}  // namespace

DecodedWord decodeWord(Word w) {
  const Word opcode = opcodeOf(w);
  const OpcodeInfo* info = findOpcode(opcode);
  if (info == nullptr) return {Handler::BadOpcode, 0, 0};
  // Opcodes 1..20 come only from words of 1000 and more, so their operand is
  // 0..999; Halt's may be negative, but Halt ignores it.
  const Word operand = operandOf(w);
  const auto field = static_cast<std::uint16_t>(operand < 0 ? 0 : operand);
  if (info->operand == OperandKind::Address && !inMemory(operand))
    return {Handler::BadOperandAddress, 0, field};
  if (info->opcode == Opcode::Call) {
    if (auto service = serviceOf(operand)) return {serviceCallHandler(*service), 0, field};
  }
  return {kHandlerOfOpcode[static_cast<std::size_t>(opcode)], 0, field};
}

DecodedWord withLane(DecodedWord d) {
  switch (d.handler) {
#define DECMACH_NO_LANES(name)
#define DECMACH_LANE_ZERO(name) case Handler::name:
    DECMACH_HANDLER_LIST(DECMACH_NO_LANES, DECMACH_LANE_ZERO)
#undef DECMACH_LANE_ZERO
#undef DECMACH_NO_LANES
      d.handler = static_cast<Handler>(static_cast<unsigned>(d.handler) + d.operand % kLanes);
      break;
    default:
      break;
  }
  return d;
}

void refreshDecoded(MachineState& state) {
  // An entry whose bytes are all zero is Undecoded. Entry by entry as 32-bit
  // words and without a branch, so that the compiler does several at a time:
  // at every resumed run (each burst of the debugger) this is all there is to
  // do for the words that stayed.
  static_assert(static_cast<unsigned>(Handler::Undecoded) == 0 && sizeof(DecodedWord) == sizeof(std::uint32_t));
  constexpr auto kWords = static_cast<std::size_t>(kMemorySize);
  for (std::size_t a = 0; a < kWords; ++a) {
    void* const entry = &state.decoded[a];
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, entry, sizeof bytes);
    bytes &= 0U - static_cast<std::uint32_t>(state.memory[a] == state.decodedFrom[a]);
    std::memcpy(entry, &bytes, sizeof bytes);
  }
  for (std::size_t a = kWords; a < kDecodedSize; ++a) state.decoded[a] = {Handler::FetchOutside, 0, 0};
}

void markStops(MachineState& state, const std::bitset<kDecodedSize>& addresses, bool on) {
  const auto mark = static_cast<std::uint8_t>(on ? 1 : 0);
#if defined(__GLIBCXX__)
  // A word of the table at a time.
  for (std::size_t a = addresses._Find_first(); a < kDecodedSize; a = addresses._Find_next(a))
    state.decoded[a].stopMark = mark;
#else
  for (std::size_t a = 0; a < kDecodedSize; ++a)
    if (addresses[a]) state.decoded[a].stopMark = mark;
#endif
}

}  // namespace decmach
