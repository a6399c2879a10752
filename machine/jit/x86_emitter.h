// A small x86-64 machine-code writer: the few instruction forms the
// translator uses, over a fixed byte buffer. Positions are byte offsets into
// the buffer, so that code written at different times can jump to each other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decmach::jit {

enum class Reg : std::uint8_t {
  rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15
};

// [base + index * scale + disp]; no index when `hasIndex` is false.
struct Mem {
  Reg base;
  std::int32_t disp = 0;
  bool hasIndex = false;
  Reg index = Reg::rax;
  std::uint8_t scale = 1;  // 1, 2, 4 or 8
};
inline Mem at(Reg base, std::int32_t disp = 0) { return {base, disp, false, Reg::rax, 1}; }
inline Mem at(Reg base, Reg index, std::uint8_t scale, std::int32_t disp = 0) {
  return {base, disp, true, index, scale};
}

// The condition codes of Jcc, by their encoding.
enum class Cond : std::uint8_t {
  Below = 2, AboveOrEqual = 3, Equal = 4, NotEqual = 5, Above = 7, Sign = 8, LessOrEqual = 14,
  Greater = 15
};

enum class Alu : std::uint8_t { Add = 0x03, Sub = 0x2B, Cmp = 0x3B };

class Emitter {
 public:
  Emitter(std::uint8_t* buffer, std::size_t capacity, std::size_t position)
      : buffer_(buffer), capacity_(capacity), position_(position) {}

  std::size_t position() const { return position_; }
  // True once a write did not fit; the bytes written since are dropped.
  bool overflowed() const { return overflowed_; }

  // 32-bit operations unless the name says 64.
  void load(Reg dst, Mem m) { op(false, {0x8B}, dst, m); }
  void load64(Reg dst, Mem m) { op(true, {0x8B}, dst, m); }
  void store(Mem m, Reg src) { op(false, {0x89}, src, m); }
  void store64(Mem m, Reg src) { op(true, {0x89}, src, m); }
  void storeImmediate(Mem m, std::int32_t value);
  void moveImmediate(Reg dst, std::int32_t value);
  void move(Reg dst, Reg src) { opReg(false, {0x89}, src, dst); }
  void move64(Reg dst, Reg src) { opReg(true, {0x89}, src, dst); }
  void alu(Alu kind, Reg dst, Mem m) { op(false, {static_cast<std::uint8_t>(kind)}, dst, m); }
  void alu(Alu kind, Reg dst, Reg src) { opReg(false, {static_cast<std::uint8_t>(kind)}, dst, src); }
  void multiply(Reg dst, Mem m) { op(false, {0x0F, 0xAF}, dst, m); }
  void multiply(Reg dst, Reg src) { opReg(false, {0x0F, 0xAF}, dst, src); }
  void compareImmediate(Reg r, std::int32_t value);
  void compareByte(Mem m, std::int8_t value);
  void test(Reg a, Reg b) { opReg(false, {0x85}, b, a); }
  void increment(Reg r) { opReg(false, {0xFF}, Reg::rax, r); }
  void decrement(Reg r) { opReg(false, {0xFF}, Reg::rcx, r); }
  void negate(Reg r) { opReg(false, {0xF7}, Reg::rbx, r); }
  void signExtendToEdx() { byte(0x99); }  // cdq
  void divide(Reg divisor) { opReg(false, {0xF7}, Reg::rdi, divisor); }  // idiv
  void signExtend64(Reg dst, Reg src) { opReg(true, {0x63}, dst, src); }  // movsxd
  void multiplyImmediate64(Reg dst, Reg src, std::int32_t value);          // imul dst, src, value
  void shiftRightArithmetic(bool wide, Reg r, std::uint8_t count);         // sar r, count
  void shiftRight(Reg r, std::uint8_t count);                              // shr r32, count
  void add(Reg dst, Reg src) { opReg(false, {0x01}, src, dst); }
  void subtract(Reg dst, Reg src) { opReg(false, {0x29}, src, dst); }
  void addImmediate64(Reg r, std::int32_t value) { aluImmediate64(Reg::rax, r, value); }       // add r, value
  void subtractImmediate64(Reg r, std::int32_t value) { aluImmediate64(Reg::rbp, r, value); }  // sub r, value
  void push(Reg r);
  void pop(Reg r);
  void adjustStack(std::int8_t bytes);  // add rsp, bytes
  void ret() { byte(0xC3); }
  void jumpTo(Mem m) { op(false, {0xFF}, Reg::rsp, m); }   // jmp qword [m]
  void callTo(Mem m) { op(false, {0xFF}, Reg::rdx, m); }   // call qword [m]
  void jumpTo(Reg r) { opReg(false, {0xFF}, Reg::rsp, r); }

  // jmp / jcc with a 32-bit displacement to `target`, a position in the buffer.
  void jump(std::size_t target) { patch(jumpForward(), target); }
  void jumpIf(Cond c, std::size_t target) { patch(jumpForwardIf(c), target); }
  // The same with the target left open; returns where its displacement is,
  // for patch().
  std::size_t jumpForward();
  std::size_t jumpForwardIf(Cond c);
  // Points the displacement at `field` to `target`.
  void patch(std::size_t field, std::size_t target);

 private:
  struct Opcode {
    std::uint8_t bytes[2];
    std::uint8_t length;
    Opcode(std::uint8_t a) : bytes{a, 0}, length(1) {}
    Opcode(std::uint8_t a, std::uint8_t b) : bytes{a, b}, length(2) {}
  };
  void op(bool wide, Opcode opcode, Reg reg, Mem m);
  void opReg(bool wide, Opcode opcode, Reg reg, Reg rm);
  // The 0x83 / 0x81 group on a 64-bit register; `kind` names the operation by
  // its ModRM reg field.
  void aluImmediate64(Reg kind, Reg r, std::int32_t value);
  void rex(bool wide, unsigned reg, unsigned index, unsigned base);
  void memoryOperand(unsigned reg, Mem m);
  void byte(std::uint8_t b);
  void dword(std::uint32_t v);

  std::uint8_t* buffer_;
  std::size_t capacity_;
  std::size_t position_;
  bool overflowed_ = false;
};

}  // namespace decmach::jit
