/*
 * Encodes x86-64 instructions into a fixed buffer. Most instruction methods pass an opcode to op()
 * for a memory operand or opReg() for a register one; these write prefix, opcode and operand
 * bytes, and the caller then appends its immediate. Output goes through byte(), except that
 * patch() rewrites displacements already laid down. Where an instruction has one register operand,
 * the other register argument is often just a number that selects the operation.
 */
#include "machine/jit/x86_emitter.h"

#include <cstring>

namespace decmach::jit {

namespace {

unsigned number(Reg r) { return static_cast<unsigned>(r); }
bool fitsInByte(std::int32_t v) { return v >= -128 && v <= 127; }

}  // namespace

// When full, position_ stays at capacity_ and the flag stays set, so one check after a whole
// sequence is enough.
void Emitter::byte(std::uint8_t b) {
  if (position_ >= capacity_) {
    overflowed_ = true;
    return;
  }
  buffer_[position_++] = b;
}

void Emitter::dword(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A REX prefix when a register from r8 up or a 64-bit operand needs one.
void Emitter::rex(bool wide, unsigned reg, unsigned index, unsigned base) {
  // Each register's fourth bit travels here, the low three in ModRM or SIB: a 64-bit load into rax
  // from [r12] gives 8 | 1, prefix 0x49.
  const unsigned bits = (wide ? 8u : 0u) | ((reg >> 3) << 2) | ((index >> 3) << 1) | (base >> 3);
  if (bits != 0) byte(static_cast<std::uint8_t>(0x40 | bits));
}

// ModRM, SIB and displacement of a memory operand. rsp and r12 as a base
// need a SIB byte; rbp and r13 as a base need a displacement.
void Emitter::memoryOperand(unsigned reg, Mem m) {
  const unsigned base = number(m.base) & 7;
  unsigned mod = 2;
  // Mod 0 with base 5 would mean a displacement without that base, so [rbp] goes out as [rbp + 0]
  // with a one-byte displacement.
  if (m.disp == 0 && base != 5) mod = 0;
  else if (fitsInByte(m.disp)) mod = 1;
  const unsigned r = (reg & 7) << 3;
  if (!m.hasIndex && base != 4) {
    byte(static_cast<std::uint8_t>(mod << 6 | r | base));
  } else {
    const unsigned scaleBits = m.scale == 8 ? 3 : m.scale == 4 ? 2 : m.scale == 2 ? 1 : 0;
    // Because 4 means no index, rsp cannot be one; r12 can, as its high bit is in the prefix.
    const unsigned index = m.hasIndex ? number(m.index) & 7 : 4;  // 4: no index
    byte(static_cast<std::uint8_t>(mod << 6 | r | 4));
    byte(static_cast<std::uint8_t>(scaleBits << 6 | index << 3 | base));
  }
  if (mod == 1) byte(static_cast<std::uint8_t>(static_cast<std::int8_t>(m.disp)));
  if (mod == 2) dword(static_cast<std::uint32_t>(m.disp));
}

void Emitter::multiplyImmediate64(Reg dst, Reg src, std::int32_t value) {
  opReg(true, {0x69}, dst, src);
  dword(static_cast<std::uint32_t>(value));
}

void Emitter::shiftRightArithmetic(bool wide, Reg r, std::uint8_t count) {
  // rdi is 7 in the reg field, which selects sar; shiftRight passes rbp, 5, for shr.
  opReg(wide, {0xC1}, Reg::rdi, r);
  byte(count);
}

void Emitter::shiftRight(Reg r, std::uint8_t count) {
  opReg(false, {0xC1}, Reg::rbp, r);
  byte(count);
}

void Emitter::op(bool wide, Opcode opcode, Reg reg, Mem m) {
  rex(wide, number(reg), m.hasIndex ? number(m.index) : 0, number(m.base));
  for (std::uint8_t i = 0; i < opcode.length; ++i) byte(opcode.bytes[i]);
  memoryOperand(number(reg), m);
}

void Emitter::opReg(bool wide, Opcode opcode, Reg reg, Reg rm) {
  rex(wide, number(reg), 0, number(rm));
  for (std::uint8_t i = 0; i < opcode.length; ++i) byte(opcode.bytes[i]);
  byte(static_cast<std::uint8_t>(0xC0 | (number(reg) & 7) << 3 | (number(rm) & 7)));
}

void Emitter::storeImmediate(Mem m, std::int32_t value) {
  op(false, {0xC7}, Reg::rax, m);
  dword(static_cast<std::uint32_t>(value));
}

void Emitter::moveImmediate(Reg dst, std::int32_t value) {
  rex(false, 0, 0, number(dst));
  // A 32-bit move clears the upper half of the register, so -1 leaves 0x00000000FFFFFFFF.
  byte(static_cast<std::uint8_t>(0xB8 + (number(dst) & 7)));
  dword(static_cast<std::uint32_t>(value));
}

void Emitter::compareImmediate(Reg r, std::int32_t value) {
  // The processor sign-extends the short immediate, so 127 takes one byte and 128 needs four.
  if (fitsInByte(value)) {
    opReg(false, {0x83}, Reg::rdi, r);
    byte(static_cast<std::uint8_t>(static_cast<std::int8_t>(value)));
  } else {
    opReg(false, {0x81}, Reg::rdi, r);
    dword(static_cast<std::uint32_t>(value));
  }
}

void Emitter::aluImmediate64(Reg kind, Reg r, std::int32_t value) {
  if (fitsInByte(value)) {
    opReg(true, {0x83}, kind, r);
    byte(static_cast<std::uint8_t>(static_cast<std::int8_t>(value)));
  } else {
    opReg(true, {0x81}, kind, r);
    dword(static_cast<std::uint32_t>(value));
  }
}

void Emitter::compareByte(Mem m, std::int8_t value) {
  op(false, {0x80}, Reg::rdi, m);
  byte(static_cast<std::uint8_t>(value));
}

void Emitter::push(Reg r) {
  rex(false, 0, 0, number(r));
  byte(static_cast<std::uint8_t>(0x50 + (number(r) & 7)));
}

void Emitter::pop(Reg r) {
  rex(false, 0, 0, number(r));
  byte(static_cast<std::uint8_t>(0x58 + (number(r) & 7)));
}

void Emitter::adjustStack(std::int8_t bytes) {
  opReg(true, {0x83}, Reg::rax, Reg::rsp);
  byte(static_cast<std::uint8_t>(bytes));
}

std::size_t Emitter::jumpForward() {
  byte(0xE9);
  // Taken after the opcode, so it is the offset patch() expects.
  const std::size_t field = position_;
  dword(0);
  return field;
}

std::size_t Emitter::jumpForwardIf(Cond c) {
  byte(0x0F);
  byte(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(c)));
  const std::size_t field = position_;
  dword(0);
  return field;
}

void Emitter::patch(std::size_t field, std::size_t target) {
  if (field + 4 > capacity_) return;  // the jump itself did not fit
  // Displacements count from the end of the field: field 11 and target 40 give 25, target 0 gives
  // -15.
  const auto displacement = static_cast<std::int32_t>(static_cast<std::int64_t>(target) -
                                                      static_cast<std::int64_t>(field + 4));
  const auto bits = static_cast<std::uint32_t>(displacement);
  for (std::size_t i = 0; i < 4; ++i) buffer_[field + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace decmach::jit
