#include "machine/jit/translator.h"

#include <map>
#include <utility>

#include "machine/jit/divisor_magic.h"
#include "machine/opcode_table.h"

namespace decmach::jit {

namespace {

constexpr Reg kAcc = Reg::rbx;
constexpr Reg kSp = Reg::r14;
constexpr Reg kMemory = Reg::r12;
constexpr Reg kContext = Reg::r13;
constexpr Reg kBudget = Reg::r15;
constexpr Word kMin = INT32_MIN;

// More than a batch of all 900 words can take, stubs included.
constexpr std::size_t kBatchRoom = std::size_t{160} << 10;

#define DECMACH_FIELD(name) static_cast<std::int32_t>(offsetof(CompiledContext, name))

Mem word(Word address) { return at(kMemory, address * 4); }
Mem field(std::int32_t offset) { return at(kContext, offset); }

}  // namespace

Translator::Translator(CompiledContext& context, CodeMemory& memory)
    : context_(context), memory_(memory) {}

bool Translator::start() {
  if (!memory_.mapped() || memory_.size() < kCodeBytes) return false;
  Emitter e(memory_.base(), memory_.size(), 0);
  // The way in: int32 enter(CompiledContext* context, const void* code).
  e.push(Reg::rbx);
  e.push(Reg::rbp);
  e.push(Reg::r12);
  e.push(Reg::r13);
  e.push(Reg::r14);
  e.push(Reg::r15);
  e.adjustStack(-8);  // calls from generated code find the stack 16-byte aligned
  e.move64(kContext, Reg::rdi);
  e.load64(kMemory, field(DECMACH_FIELD(memory)));
  e.load(kAcc, field(DECMACH_FIELD(acc)));
  e.load(kSp, field(DECMACH_FIELD(sp)));
  e.load64(kBudget, field(DECMACH_FIELD(budget)));
  e.jumpTo(Reg::rsi);
  // The way out: eax is the exit, ecx the pc.
  exitCode_ = e.position();
  e.store(field(DECMACH_FIELD(acc)), kAcc);
  e.store(field(DECMACH_FIELD(sp)), kSp);
  e.store(field(DECMACH_FIELD(pc)), Reg::rcx);
  e.store(field(DECMACH_FIELD(exit)), Reg::rax);
  e.store64(field(DECMACH_FIELD(budget)), kBudget);
  e.adjustStack(8);
  e.pop(Reg::r15);
  e.pop(Reg::r14);
  e.pop(Reg::r13);
  e.pop(Reg::r12);
  e.pop(Reg::rbp);
  e.pop(Reg::rbx);
  e.ret();
  // A table entry without code; whoever jumps through the table leaves the
  // pc less one in ecx.
  missCode_ = e.position();
  e.increment(Reg::rcx);
  e.moveImmediate(Reg::rax, static_cast<std::int32_t>(Exit::Miss));
  e.jump(exitCode_);
  fixedEnd_ = (e.position() + 63) / 64 * 64;
  if (e.overflowed()) return false;
  // The mapping stays writable until the first batch is written: one
  // protection change fewer for a run that needs one batch.
  flush();
  flushes_ = 0;
  return true;
}

void Translator::flush() {
  ++flushes_;
  if (listing_ != nullptr) listing_->flushed();
  used_ = fixedEnd_;
  entryAt_.fill(-1);
  for (const void*& entry : context_.entries) entry = memory_.base() + missCode_;
  for (std::uint8_t& mark : context_.compiled) mark = 0;
  context_.firstCompiled = kMemorySize;
  context_.lastCompiled = -1;
  uncheckedStores_.reset();
}

void Translator::countSteps(bool on) {
  if (on == counting_) return;
  counting_ = on;
  flush();
}

bool Translator::compiledWordsChanged() const {
  for (Word w = context_.firstCompiled; w <= context_.lastCompiled; ++w) {
    const auto a = static_cast<std::size_t>(w);
    if (context_.compiled[a] != 0 && context_.memory[a] != compiledFrom_[a]) return true;
  }
  return false;
}

Exit Translator::enter(const void* code) {
  using Enter = std::int32_t (*)(CompiledContext*, const void*);
  const auto enterCode = reinterpret_cast<Enter>(reinterpret_cast<std::uintptr_t>(memory_.base()));
  return static_cast<Exit>(enterCode(&context_, code));
}

const void* Translator::codeFor(Word pc) {
  const auto a = static_cast<std::size_t>(pc);
  if (entryAt_[a] < 0 && !compileBatch(pc)) return nullptr;
  return memory_.base() + entryAt_[a];
}

// Everything reachable from pc that has no block start of its own yet.
void Translator::discover(Word pc, Batch& batch) const {
  std::vector<Word> work{pc};
  batch.starts.set(static_cast<std::size_t>(pc));
  const auto reach = [&](Word target, bool start) {
    if (!inMemory(target)) return;
    const auto t = static_cast<std::size_t>(target);
    if (entryAt_[t] >= 0) return;  // linked to the code that is there
    if (start) batch.starts.set(t);
    if (!batch.words.test(t)) work.push_back(target);
  };
  while (!work.empty()) {
    const Word a = work.back();
    work.pop_back();
    const auto i = static_cast<std::size_t>(a);
    if (batch.words.test(i)) continue;
    batch.words.set(i);
    if (i < batch.first) batch.first = i;
    if (i > batch.last) batch.last = i;
    const DecodedWord d = decodeWord(context_.memory[i]);
    const auto operand = static_cast<Word>(d.operand);
    switch (d.handler) {
      case Handler::Halt:
      case Handler::Return:
      case Handler::BadOpcode:
      case Handler::BadOperandAddress:
        break;
      case Handler::Jump:
        reach(operand, true);
        break;
      case Handler::JumpIfPositive:
      case Handler::JumpIfNegative:
      case Handler::JumpIfZero:
        reach(operand, true);
        reach(a + 1, false);
        break;
      case Handler::Call:
        if (inMemory(operand)) {
          reach(operand, true);
          reach(a + 1, true);
        }
        break;
      case Handler::CallPrintNumber:
      case Handler::CallPrintString:
      case Handler::CallReadNumber:
      case Handler::CallReadString:
        reach(a + 1, true);
        break;
      default:
        reach(a + 1, false);
        break;
    }
  }
}

bool Translator::compileBatch(Word pc) {
  if (memory_.size() - used_ < kBatchRoom) flush();
  Batch batch;
  discover(pc, batch);
  if ((batch.words & uncheckedStores_).any()) {
    // Code compiled earlier stores into these words without a check.
    flush();
    batch = Batch{};
    discover(pc, batch);
  }
  for (std::size_t a = batch.first; a <= batch.last; ++a) {
    if (batch.words.test(a)) mark(a);
  }
  findConstantDivisors(batch);
  if (counting_) findLines(batch);
  if (executable_ && !memory_.makeWritable(used_)) return false;
  executable_ = false;

  Emitter e(memory_.base(), memory_.size(), used_);
  fixups_.clear();
  stubs_.clear();
  negates_.clear();
  std::array<std::int32_t, kMemorySize>& startAt = startAt_;
  for (std::size_t a = batch.first; a <= batch.last; ++a) startAt[a] = -1;
  Known known;
  const bool listing = listing_ != nullptr && listing_->open();
  std::vector<std::pair<Word, std::size_t>> wordStarts;  // for the listing only
  const std::size_t batchStart = e.position();
  for (auto a = static_cast<Word>(batch.first); a <= static_cast<Word>(batch.last); ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!batch.words.test(i)) continue;
    if (listing) wordStarts.emplace_back(a, e.position());
    if (batch.starts.test(i)) {
      known = Known{};
      startAt[i] = static_cast<std::int32_t>(e.position());
    }
    if (counting_ && lineStarts_.test(i)) {
      // The line's steps, taken before any of it runs.
      e.subtractImmediate64(kBudget, lines_[i].length);
      leave(e, true, Cond::Below, Exit::Budget, a);
      known.accFlags = false;
    }
    const bool goesOn = emitWord(e, a, known);
    if (goesOn && !(a + 1 < kMemorySize && batch.words.test(i + 1))) jumpToWord(e, false, Cond::Equal, a + 1);
  }
  const std::size_t exitsStart = e.position();
  // Out-of-line exits, one per kind and pc.
  std::map<std::pair<Exit, Word>, std::size_t> exits;
  for (const Stub& s : stubs_) {
    auto [it, fresh] = exits.try_emplace({s.exit, s.pc}, e.position());
    if (fresh) {
      if (counting_) {
        if (const std::int32_t back = refund(s.exit, s.pc); back != 0) e.addImmediate64(kBudget, back);
      }
      e.moveImmediate(Reg::rcx, s.pc);
      e.moveImmediate(Reg::rax, static_cast<std::int32_t>(s.exit));
      e.jump(exitCode_);
    }
    e.patch(s.field, it->second);
  }
  for (const Negate& n : negates_) {
    e.patch(n.field, e.position());
    e.negate(kAcc);
    e.jump(n.back);
  }
  bool linked = true;
  for (const Fixup& f : fixups_) {
    const auto t = static_cast<std::size_t>(f.target);
    const bool inBatch = t >= batch.first && t <= batch.last && startAt[t] >= 0;
    const std::int32_t target = inBatch ? startAt[t] : entryAt_[t];
    if (target < 0) linked = false;
    else e.patch(f.field, static_cast<std::size_t>(target));
  }
  if (e.overflowed() || !linked) {
    flush();
    return false;
  }
  if (listing) {
    listing_->batch(pc, batchStart, e.position());
    for (std::size_t k = 0; k < wordStarts.size(); ++k) {
      const std::size_t end = k + 1 < wordStarts.size() ? wordStarts[k + 1].second : exitsStart;
      const Word a = wordStarts[k].first;
      listing_->word(a, context_.memory[static_cast<std::size_t>(a)], memory_.base(), wordStarts[k].second, end);
    }
    listing_->exits(memory_.base(), exitsStart, e.position());
  }
  if (!memory_.makeExecutable(0)) return false;
  executable_ = true;
  for (std::size_t a = batch.first; a <= batch.last; ++a) {
    if (!batch.words.test(a) || startAt[a] < 0) continue;
    entryAt_[a] = startAt[a];
    context_.entries[a] = memory_.base() + startAt[a];
  }
  used_ = (e.position() + 15) / 16 * 16;
  return true;
}

void Translator::findLines(const Batch& batch) {
  lineStarts_ = batch.starts;
  std::size_t first = batch.first;
  for (std::size_t a = batch.first; a <= batch.last; ++a) {
    if (!batch.words.test(a)) continue;
    // A word that does not follow the one before in the batch starts a
    // block, so this only adds the words after conditional jumps.
    if (a > batch.first && batch.words.test(a - 1)) {
      const Handler before = decodeWord(context_.memory[a - 1]).handler;
      if (before == Handler::JumpIfPositive || before == Handler::JumpIfNegative || before == Handler::JumpIfZero)
        lineStarts_.set(a);
    }
    if (lineStarts_.test(a)) {
      first = a;
      lines_[a].length = 0;
    }
    lines_[a].first = static_cast<Word>(first);
    ++lines_[first].length;
  }
  for (std::size_t a = batch.first; a <= batch.last; ++a) {
    if (batch.words.test(a)) lines_[a].length = lines_[static_cast<std::size_t>(lines_[a].first)].length;
  }
}

std::int32_t Translator::refund(Exit exit, Word pc) const {
  if (!inMemory(pc)) return 0;  // a jump out of memory: its line has run
  const Line& line = lines_[static_cast<std::size_t>(pc)];
  const std::int32_t before = pc - line.first;  // the words of the line run before pc
  switch (exit) {
    case Exit::Budget: return line.length;  // taken and given back: nothing ran
    case Exit::Interpret: return line.length - before;  // pc has not run
    default: return line.length - before - 1;  // pc ran (a Halt, a string service)
  }
}

void Translator::mark(std::size_t a) {
  context_.compiled[a] = 1;
  compiledFrom_[a] = context_.memory[a];
  const auto word = static_cast<Word>(a);
  if (word < context_.firstCompiled) context_.firstCompiled = word;
  if (word > context_.lastCompiled) context_.lastCompiled = word;
}

void Translator::findConstantDivisors(const Batch& batch) {
  constantDivisors_.reset();
  std::bitset<kMemorySize> stored;  // fixed store addresses of the batch
  std::size_t low = kMemorySize;
  std::size_t high = 0;
  for (std::size_t a = batch.first; a <= batch.last; ++a) {
    if (!batch.words.test(a)) continue;
    const DecodedWord d = decodeWord(context_.memory[a]);
    if (!inMemory(static_cast<Word>(d.operand))) continue;
    const auto n = static_cast<std::size_t>(d.operand);
    if (d.handler == Handler::Store) stored.set(n);
    if (d.handler != Handler::Divide) continue;
    constantDivisors_.set(n);
    if (n < low) low = n;
    if (n > high) high = n;
  }
  if (low > high) return;
  constantDivisors_ &= ~stored & ~uncheckedStores_;
  for (std::size_t n = low; n <= high; ++n) {
    if (constantDivisors_.test(n)) mark(n);
  }
}

// acc <- acc / divisor, the divisor's value fixed.
void Translator::emitConstantDivide(Emitter& e, Word a, Word divisor, Known& known) {
  known.accFlags = false;
  if (divisor == 0) return leave(e, false, Cond::Equal, Exit::Interpret, a);  // the fault
  if (divisor == 1) return;
  if (divisor == -1) return e.negate(kAcc);  // wraps as the machine does
  const DivisorMagic m = divisorMagic(divisor);
  e.signExtend64(Reg::rax, kAcc);
  e.multiplyImmediate64(Reg::rax, Reg::rax, m.multiplier);
  if (m.correction == 0) {
    e.shiftRightArithmetic(true, Reg::rax, static_cast<std::uint8_t>(32 + m.shift));
  } else {
    e.shiftRightArithmetic(true, Reg::rax, 32);
    if (m.correction > 0) e.add(Reg::rax, kAcc);
    else e.subtract(Reg::rax, kAcc);
    if (m.shift != 0) e.shiftRightArithmetic(false, Reg::rax, static_cast<std::uint8_t>(m.shift));
  }
  e.move(kAcc, Reg::rax);
  e.shiftRight(Reg::rax, 31);
  e.add(kAcc, Reg::rax);
}

// A jump to the code of `target`: a block of this batch, code compiled
// before, or the fetch fault past memory.
void Translator::jumpToWord(Emitter& e, bool conditional, Cond c, Word target) {
  if (!inMemory(target)) return leave(e, conditional, c, Exit::Miss, target);
  const auto t = static_cast<std::size_t>(target);
  const std::size_t fieldAt = conditional ? e.jumpForwardIf(c) : e.jumpForward();
  if (entryAt_[t] >= 0) e.patch(fieldAt, static_cast<std::size_t>(entryAt_[t]));
  else fixups_.push_back({fieldAt, target});
}

void Translator::leave(Emitter& e, bool conditional, Cond c, Exit exit, Word pc) {
  const std::size_t fieldAt = conditional ? e.jumpForwardIf(c) : e.jumpForward();
  stubs_.push_back({fieldAt, exit, pc});
}

// Call and Push: overflow when sp is 0; a push into compiled words is left
// to the interpreter.
void Translator::emitPushCheck(Emitter& e, Word a) {
  e.test(kSp, kSp);
  leave(e, true, Cond::Equal, Exit::Interpret, a);
  e.compareByte(at(kContext, kSp, 1, DECMACH_FIELD(compiled) - 1), 0);
  leave(e, true, Cond::NotEqual, Exit::Interpret, a);
  e.decrement(kSp);
}

bool Translator::emitWord(Emitter& e, Word a, Known& known) {
  const DecodedWord d = decodeWord(context_.memory[static_cast<std::size_t>(a)]);
  const auto n = static_cast<Word>(d.operand);
  const auto loadChecked = [&] {
    // ecx <- memory[n], which must be an address in memory.
    if (known.checkedIndirect == n) return;
    e.load(Reg::rcx, word(n));
    e.compareImmediate(Reg::rcx, kMemorySize);
    leave(e, true, Cond::AboveOrEqual, Exit::Interpret, a);
    known.checkedIndirect = n;
  };
  const auto afterCall = [&] {
    known = Known{};
  };
  switch (d.handler) {
    case Handler::Halt:
      leave(e, false, Cond::Equal, Exit::Halt, a);
      return false;
    case Handler::Load:
      e.load(kAcc, word(n));
      known.accFlags = false;
      return true;
    case Handler::LoadIndirect:
      loadChecked();
      e.load(kAcc, at(kMemory, Reg::rcx, 4));
      known.accFlags = false;
      return true;
    case Handler::LoadImmediate:
      e.moveImmediate(kAcc, n);
      known.accFlags = false;
      return true;
    case Handler::Store:
      if (context_.compiled[static_cast<std::size_t>(n)] != 0) {
        leave(e, false, Cond::Equal, Exit::Interpret, a);
        return false;
      }
      uncheckedStores_.set(static_cast<std::size_t>(n));
      e.store(word(n), kAcc);
      if (known.checkedIndirect == n) known.checkedIndirect = -1;
      return true;
    case Handler::StoreIndirect:
      loadChecked();
      e.compareByte(at(kContext, Reg::rcx, 1, DECMACH_FIELD(compiled)), 0);
      leave(e, true, Cond::NotEqual, Exit::Interpret, a);
      e.store(at(kMemory, Reg::rcx, 4), kAcc);
      known.accFlags = false;
      known.checkedIndirect = -1;  // the store may have changed memory[n]
      return true;
    case Handler::Add:
      e.alu(Alu::Add, kAcc, word(n));
      known.accFlags = true;
      return true;
    case Handler::Subtract:
      e.alu(Alu::Sub, kAcc, word(n));
      known.accFlags = true;
      return true;
    case Handler::Multiply:
      e.multiply(kAcc, word(n));
      known.accFlags = false;
      return true;
    case Handler::Divide: {
      const Word divisor = context_.memory[static_cast<std::size_t>(n)];
      if (constantDivisors_.test(static_cast<std::size_t>(n)) && divisor != kMin) {
        emitConstantDivide(e, a, divisor, known);
        return divisor != 0;
      }
      // x86 faults on -2147483648 / -1; the machine wraps, as negation does.
      e.load(Reg::rsi, word(n));
      e.test(Reg::rsi, Reg::rsi);
      leave(e, true, Cond::Equal, Exit::Interpret, a);
      e.compareImmediate(Reg::rsi, -1);
      const std::size_t minusOne = e.jumpForwardIf(Cond::Equal);
      e.move(Reg::rax, kAcc);
      e.signExtendToEdx();
      e.divide(Reg::rsi);
      e.move(kAcc, Reg::rax);
      negates_.push_back({minusOne, e.position()});
      known.accFlags = false;
      return true;
    }
    case Handler::ReadChar:
      e.load64(Reg::rdi, field(DECMACH_FIELD(console)));
      e.callTo(field(DECMACH_FIELD(readChar)));
      e.move(kAcc, Reg::rax);
      afterCall();
      return true;
    case Handler::WriteChar:
      e.load64(Reg::rdi, field(DECMACH_FIELD(console)));
      e.move(Reg::rsi, kAcc);
      e.callTo(field(DECMACH_FIELD(writeChar)));
      afterCall();
      return true;
    case Handler::Jump:
      jumpToWord(e, false, Cond::Equal, n);
      return false;
    case Handler::JumpIfPositive:
      e.test(kAcc, kAcc);
      known.accFlags = true;
      jumpToWord(e, true, Cond::Greater, n);
      return true;
    case Handler::JumpIfNegative:
    case Handler::JumpIfZero:
      if (!known.accFlags) e.test(kAcc, kAcc);
      known.accFlags = true;
      jumpToWord(e, true, d.handler == Handler::JumpIfZero ? Cond::Equal : Cond::Sign, n);
      return true;
    case Handler::Call:
      if (!inMemory(n)) {
        leave(e, false, Cond::Equal, Exit::Interpret, a);
        return false;
      }
      emitPushCheck(e, a);
      e.storeImmediate(at(kMemory, kSp, 4), a);
      jumpToWord(e, false, Cond::Equal, n);
      return false;
    case Handler::CallPrintNumber:
    case Handler::CallReadNumber:
      // The service cannot change the return address just pushed, so the
      // return is to a + 1.
      emitPushCheck(e, a);
      e.storeImmediate(at(kMemory, kSp, 4), a);
      if (d.handler == Handler::CallPrintNumber) {
        e.load64(Reg::rdi, field(DECMACH_FIELD(console)));
        e.move(Reg::rsi, kAcc);
        e.callTo(field(DECMACH_FIELD(printNumber)));
      } else {
        e.load64(Reg::rdi, field(DECMACH_FIELD(console)));
        e.move(Reg::rsi, kAcc);
        e.callTo(field(DECMACH_FIELD(readNumber)));
        e.move(kAcc, Reg::rax);
      }
      e.increment(kSp);
      afterCall();
      return true;
    case Handler::CallPrintString:
    case Handler::CallReadString: {
      // The services themselves, with the machine's acc where they read it.
      emitPushCheck(e, a);
      e.storeImmediate(at(kMemory, kSp, 4), a);
      e.load64(Reg::rdi, field(DECMACH_FIELD(state)));
      e.store(at(Reg::rdi, static_cast<std::int32_t>(offsetof(MachineState, acc))), kAcc);
      e.load64(Reg::rsi, field(DECMACH_FIELD(console)));
      const bool reads = d.handler == Handler::CallReadString;
      e.callTo(field(reads ? DECMACH_FIELD(readString) : DECMACH_FIELD(printString)));
      e.test(Reg::rax, Reg::rax);  // ServiceResult::Done is 0
      leave(e, true, Cond::NotEqual, Exit::StringFault, a);
      if (reads) {
        // A line stored from acc on may have reached compiled words.
        e.alu(Alu::Cmp, kAcc, field(DECMACH_FIELD(lastCompiled)));
        leave(e, true, Cond::LessOrEqual, Exit::ServiceReturn, a);
      }
      // The return address is read back (ReadString may have written it).
      e.load(Reg::rcx, at(kMemory, kSp, 4));
      e.compareImmediate(Reg::rcx, static_cast<std::int32_t>(kEntries) - 2);
      leave(e, true, Cond::Above, Exit::ServiceReturn, a);
      e.increment(kSp);
      e.jumpTo(at(kContext, Reg::rcx, 8, DECMACH_FIELD(entries) + 8));
      afterCall();
      return false;
    }
    case Handler::Return:
      e.compareImmediate(kSp, kMemorySize);
      leave(e, true, Cond::AboveOrEqual, Exit::Interpret, a);
      e.load(Reg::rcx, at(kMemory, kSp, 4));
      // A return address from 999 up or below 0 is the interpreter's.
      e.compareImmediate(Reg::rcx, static_cast<std::int32_t>(kEntries) - 2);
      leave(e, true, Cond::Above, Exit::Interpret, a);
      e.increment(kSp);
      e.jumpTo(at(kContext, Reg::rcx, 8, DECMACH_FIELD(entries) + 8));
      return false;
    case Handler::Push:
      emitPushCheck(e, a);
      e.store(at(kMemory, kSp, 4), kAcc);
      known = Known{};
      return true;
    case Handler::Pop:
      e.compareImmediate(kSp, kMemorySize);
      leave(e, true, Cond::AboveOrEqual, Exit::Interpret, a);
      e.load(kAcc, at(kMemory, kSp, 4));
      e.increment(kSp);
      known.accFlags = false;
      return true;
    case Handler::NoOp:
      return true;
    default:
      // BadOpcode and BadOperandAddress: the interpreter reports them.
      leave(e, false, Cond::Equal, Exit::Interpret, a);
      return false;
  }
}

#undef DECMACH_FIELD

}  // namespace decmach::jit
