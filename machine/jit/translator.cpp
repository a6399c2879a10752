#include "machine/jit/translator.h"

#include <algorithm>
#include <iterator>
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
// The marks in the context's `compiled` map.
constexpr std::uint8_t kCode = 1;    // code was made from the word (or takes it as a constant)
constexpr std::uint8_t kCached = 2;  // a region keeps the word in a register
// The registers regions keep words in: free in generated code, and saved by
// the way in or not needed across a call (a region calls nothing). The last
// three serve only regions without an idiv.
constexpr Reg kCacheRegs[] = {Reg::rbp, Reg::r8, Reg::r9, Reg::r10, Reg::r11, Reg::rsi, Reg::rdi, Reg::rdx};
constexpr std::size_t kCacheRegsWithDivide = 5;
constexpr Reg kNoReg = Reg::rsp;

// More than a batch of all 900 words can take, stubs included: the largest
// is a loop of indirect stores through words held in registers, each with
// its checks, its way out and the updates of the registers (about 175 KiB
// for 848 of them).
constexpr std::size_t kBatchRoom = std::size_t{384} << 10;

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

void Translator::stopBefore(const StopsBefore& stops) {
  // Asked at every run (each burst of a debugger): a comparison of a few words.
  const std::bitset<kDecodedSize> words = stops.addresses != nullptr ? *stops.addresses : std::bitset<kDecodedSize>{};
  if (words == stops_ && stops.reads == stopReads_) return;
  stops_ = words;
  stopReads_ = stops.reads;
  flush();
}

bool Translator::compiledWordsChanged() const {
  for (Word w = context_.firstCompiled; w <= context_.lastCompiled; ++w) {
    const auto a = static_cast<std::size_t>(w);
    if (context_.compiled[a] == kCode && context_.memory[a] != compiledFrom_[a]) return true;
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
  // With a Load at 0, JumpIfZero 7 at 1 and Halts at 2 and 7, a walk from 0 collects words 0, 1, 2
  // and 7 but starts only at 0 and 7, as 2 is reached by falling through.
  std::vector<Word> work{pc};
  batch.starts.set(static_cast<std::size_t>(pc));
  const auto reach = [&](Word target, bool start) {
    if (!inMemory(target)) return;
    const auto t = static_cast<std::size_t>(target);
    if (entryAt_[t] >= 0) return;  // linked to the code that is there
    // Set even when the word was already walked: a jump into a straight run must split it there to
    // have a place to land.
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
  cold_.clear();
  std::array<std::int32_t, kMemorySize>& startAt = startAt_;
  for (std::size_t a = batch.first; a <= batch.last; ++a) startAt[a] = insideAt_[a] = -1;
  batch_ = &batch;
  findRegions(batch);
  std::size_t nextRegion = 0;
  region_ = nullptr;
  Known& known = known_;
  known = Known{};
  const bool listing = listing_ != nullptr && listing_->open();
  std::vector<std::pair<Word, std::size_t>> wordStarts;  // for the listing only
  const std::size_t batchStart = e.position();
  for (auto a = static_cast<Word>(batch.first); a <= static_cast<Word>(batch.last); ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!batch.words.test(i)) continue;
    if (listing) wordStarts.emplace_back(a, e.position());
    if (nextRegion < regions_.size() && regions_[nextRegion].first == i) {
      // Entered from the word before or through the entry: load the words.
      region_ = &regions_[nextRegion++];
      known = Known{};
      startAt[i] = static_cast<std::int32_t>(e.position());
      loadRegisters(e, *region_);
      insideAt_[i] = static_cast<std::int32_t>(e.position());
    } else if (batch.starts.test(i)) {
      if (!accDeadAt(a)) accToEbx(e, known);
      known = Known{};
      if (region_ != nullptr) {
        insideAt_[i] = static_cast<std::int32_t>(e.position());
        const Region* r = region_;
        cold_.push_back({kNoField, [this, r, i](Emitter& out) {
                           startAt_[i] = static_cast<std::int32_t>(out.position());
                           loadRegisters(out, *r);
                           out.jump(static_cast<std::size_t>(insideAt_[i]));
                         }});
      } else {
        startAt[i] = static_cast<std::int32_t>(e.position());
      }
    }
    if (counting_ && lineStarts_.test(i)) {
      // The line's steps, taken before any of it runs.
      e.subtractImmediate64(kBudget, lines_[i].length);
      leave(e, true, Cond::Below, Exit::Budget, a);
      known.accFlags = false;
    }
    Region* const region = region_ == nullptr ? nullptr : &regions_[nextRegion - 1];
    PointerLoop* walk = nullptr;
    if (region != nullptr && !counting_) {
      for (PointerLoop& l : region->pointerLoops) {
        if (l.first == i || l.last == i) walk = &l;
      }
      if (walk != nullptr && walk->first == i) emitPointerLoopGuard(e, *region, *walk);
    }
    bool goesOn = false;
    if (stops_.test(i) || (stopReads_ && isConsoleRead(context_.memory[i])))
      leave(e, false, Cond::Equal, Exit::Breakpoint, a);  // the word is not run
    else goesOn = emitWord(e, a, known);
    if (walk != nullptr && walk->last == i) {
      // The copy without checks goes on here too.
      accToEbx(e, known);
      walk->join = e.position();
      known = Known{};
      loopFirst_ = -1;
    }
    const bool next = a + 1 < kMemorySize && batch.words.test(i + 1);
    if (region_ != nullptr && region_->last == i) {
      // Control leaves the region by falling through.
      if (goesOn) {
        if (next) {
          accToEbx(e, known);
          writeBack(e, *region_);
        } else {
          jumpToWord(e, false, Cond::Equal, a + 1);
        }
      }
      known.checkedIndirect = -1;  // a pointer checked in its own register, which is not the word now
      known.acc = kAcc;            // in ebx where control goes on; where it cannot, nothing reads it
      region_ = nullptr;
      continue;
    }
    if (goesOn && !next) jumpToWord(e, false, Cond::Equal, a + 1);
  }
  const std::size_t exitsStart = e.position();
  for (std::size_t k = 0; k < cold_.size(); ++k) {
    if (cold_[k].field != kNoField) e.patch(cold_[k].field, e.position());
    const std::function<void(Emitter&)> emit = cold_[k].emit;  // may add to cold_
    emit(e);
  }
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
    std::int32_t target = inBatch ? startAt[t] : entryAt_[t];
    if (f.inside) target = insideAt_[t];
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
    case Exit::Interpret:
    case Exit::Breakpoint: return line.length - before;  // pc has not run
    default: return line.length - before - 1;  // pc ran (a Halt, a string service)
  }
}

void Translator::mark(std::size_t a) {
  context_.compiled[a] = kCode;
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
// t <- t / divisor, the divisor's value fixed (not 0 or -2147483648).
void Translator::emitConstantDivide(Emitter& e, Word divisor, Reg t) {
  if (divisor == 1) return;
  if (divisor == -1) return e.negate(t);  // wraps as the machine does
  const Word magnitude = divisor < 0 ? -divisor : divisor;
  if ((magnitude & (magnitude - 1)) == 0) {
    // 2^k: add 2^k - 1 to a negative dividend, then shift.
    int k = 0;
    while ((Word{1} << k) != magnitude) ++k;
    e.move(Reg::rax, t);
    if (k > 1) e.shiftRightArithmetic(false, Reg::rax, 31);
    e.shiftRight(Reg::rax, static_cast<std::uint8_t>(32 - k));
    e.add(t, Reg::rax);
    e.shiftRightArithmetic(false, t, static_cast<std::uint8_t>(k));
    if (divisor < 0) e.negate(t);
    return;
  }
  const DivisorMagic m = divisorMagic(divisor);
  e.signExtend64(Reg::rax, t);
  e.multiplyImmediate64(Reg::rax, Reg::rax, m.multiplier);
  if (m.correction == 0) {
    e.shiftRightArithmetic(true, Reg::rax, static_cast<std::uint8_t>(32 + m.shift));
  } else {
    e.shiftRightArithmetic(true, Reg::rax, 32);
    if (m.correction > 0) e.add(Reg::rax, t);
    else e.subtract(Reg::rax, t);
    if (m.shift != 0) e.shiftRightArithmetic(false, Reg::rax, static_cast<std::uint8_t>(m.shift));
  }
  e.move(t, Reg::rax);
  e.shiftRight(Reg::rax, 31);
  e.add(t, Reg::rax);
}

// A jump to the code of `target`: a block of this batch, code compiled
// before, or the fetch fault past memory. Within a region acc goes to ebx
// first; a jump out of it writes the stored words back.
void Translator::jumpToWord(Emitter& e, bool conditional, Cond c, Word target) {
  if (!inMemory(target)) return leave(e, conditional, c, Exit::Miss, target);
  const auto t = static_cast<std::size_t>(target);
  const Region* r = region_;
  if (r != nullptr) {
    if (!accDeadAt(target)) accToEbx(e, known_);  // a move: the flags stay
    if (target == loopFirst_) {
      // Back to the top of the pointer loop's copy being emitted.
      if (conditional) e.jumpIf(c, loopTop_);
      else e.jump(loopTop_);
      return;
    }
    if (t >= r->first && t <= r->last) {
      const std::size_t fieldAt = conditional ? e.jumpForwardIf(c) : e.jumpForward();
      fixups_.push_back({fieldAt, target, true});
      return;
    }
    if (r->anyStored) {
      const auto out = [this, r, t, target](Emitter& o) {
        writeBack(o, *r);
        const std::size_t fieldAt = o.jumpForward();
        if (entryAt_[t] >= 0) o.patch(fieldAt, static_cast<std::size_t>(entryAt_[t]));
        else fixups_.push_back({fieldAt, target});
      };
      if (conditional) cold_.push_back({e.jumpForwardIf(c), out});
      else out(e);
      return;
    }
  }
  const std::size_t fieldAt = conditional ? e.jumpForwardIf(c) : e.jumpForward();
  if (entryAt_[t] >= 0) e.patch(fieldAt, static_cast<std::size_t>(entryAt_[t]));
  else fixups_.push_back({fieldAt, target});
}

void Translator::leave(Emitter& e, bool conditional, Cond c, Exit exit, Word pc) {
  const Region* r = region_;
  if (r != nullptr) {
    // Memory and acc as the interpreter would have them.
    const Reg acc = known_.acc;
    const auto out = [this, r, acc, exit, pc](Emitter& o) { exitFromRegion(o, *r, acc, exit, pc); };
    if (conditional) cold_.push_back({e.jumpForwardIf(c), out});
    else out(e);
    return;
  }
  const std::size_t fieldAt = conditional ? e.jumpForwardIf(c) : e.jumpForward();
  stubs_.push_back({fieldAt, exit, pc});
}

// Whether the word at w sets acc without reading it, and cannot leave
// before: what acc held is of no use there. Not while code counts steps: a
// line may leave for the budget before its first word.
bool Translator::accDeadAt(Word w) const {
  if (counting_ || !inMemory(w)) return false;
  const Handler h = decodeWord(context_.memory[static_cast<std::size_t>(w)]).handler;
  return h == Handler::Load || h == Handler::LoadImmediate;
}

// The way out of a region to the run loop: acc into ebx, the stored words
// written back, the budget's steps not run given back.
void Translator::exitFromRegion(Emitter& e, const Region& r, Reg acc, Exit exit, Word pc) {
  if (acc != kAcc) e.move(kAcc, acc);
  writeBack(e, r);
  if (counting_) {
    if (const std::int32_t back = refund(exit, pc); back != 0) e.addImmediate64(kBudget, back);
  }
  e.moveImmediate(Reg::rcx, pc);
  e.moveImmediate(Reg::rax, static_cast<std::int32_t>(exit));
  e.jump(exitCode_);
}

void Translator::accToEbx(Emitter& e, Known& known) {
  if (known.acc == kAcc) return;
  e.move(kAcc, known.acc);
  known.acc = kAcc;
}

void Translator::loadRegisters(Emitter& e, const Region& r) {
  for (const Cached& c : r.cached) e.load(c.reg, word(c.word));
}

void Translator::writeBack(Emitter& e, const Region& r) {
  for (const Cached& c : r.cached) {
    if (c.stored) e.store(word(c.word), c.reg);
  }
}

Reg Translator::cachedReg(Word w) const {
  if (region_ == nullptr) return kNoReg;
  for (const Cached& c : region_->cached) {
    if (c.word == w) return c.reg;
  }
  return kNoReg;
}

// Whether arithmetic on acc, now in w's register, can work there in place:
// the next words are arithmetic that does not read w and cannot fault (a
// Divide only by a constant other than 0), then a Store to w, all
// in one block of the region (nothing leaves or reads w in between).
bool Translator::inPlace(Word a, Word w) const {
  for (Word b = a + 1; b <= static_cast<Word>(region_->last); ++b) {
    const auto i = static_cast<std::size_t>(b);
    if (batch_->starts.test(i) || stops_.test(i)) return false;  // a stop there sees memory
    const DecodedWord d = decodeWord(context_.memory[i]);
    const auto n = static_cast<Word>(d.operand);
    if (d.handler == Handler::Store) return n == w;
    const bool divides = d.handler == Handler::Divide && constantDivisors_.test(static_cast<std::size_t>(n)) &&
                         context_.memory[static_cast<std::size_t>(n)] != 0 && context_.memory[static_cast<std::size_t>(n)] != kMin;
    if (d.handler != Handler::Add && d.handler != Handler::Subtract && d.handler != Handler::Multiply && !divides)
      return false;
    if (n == w) return false;
  }
  return false;
}

// Whether the difference a Subtract at a leaves in acc serves only the
// flags: the next word is a JumpIfNegative or JumpIfZero in the region, and
// acc is dead both where it jumps and after it.
bool Translator::onlyTested(Word a) const {
  const auto b = static_cast<std::size_t>(a) + 1;
  if (b > region_->last || batch_->starts.test(b)) return false;
  const DecodedWord d = decodeWord(context_.memory[b]);
  if (d.handler != Handler::JumpIfNegative && d.handler != Handler::JumpIfZero) return false;
  return accDeadAt(static_cast<Word>(d.operand)) && accDeadAt(static_cast<Word>(b + 1));
}

// Pointer loops run a copy with no checks on the pointer when the words it
// depends on allow, tested once on entry: the step in 0..2^30, the pointer
// and the end within [low, high), the stretch of memory that holds no code
// and no word of the region. Each pass then finds the pointer in that
// stretch: it starts there, only grows (by at most 2^30, so the Subtract
// cannot wrap), and the jump back is taken only while it is below the end.
// A later batch that would take a word of the stretch as code flushes first.
void Translator::findPointerLoops(Region& r, std::size_t first, std::size_t last) {
  if (last < first + 4) return;
  const auto at = [&](std::size_t a) { return decodeWord(context_.memory[a]); };
  const auto cachedIn = [&](Word w) {
    for (const Cached& c : r.cached) {
      if (c.word == w) return true;
    }
    return false;
  };
  const DecodedWord jump = at(last), test = at(last - 1), store = at(last - 2), add = at(last - 3), load = at(last - 4);
  const auto p = static_cast<Word>(load.operand);
  const auto step = static_cast<Word>(add.operand);
  const auto end = static_cast<Word>(test.operand);
  if (jump.handler != Handler::JumpIfNegative || static_cast<std::size_t>(jump.operand) != first ||
      test.handler != Handler::Subtract || store.handler != Handler::Store || store.operand != load.operand ||
      add.handler != Handler::Add || load.handler != Handler::Load)
    return;
  if (p == step || p == end || !cachedIn(p) || !cachedIn(step) || !cachedIn(end)) return;
  bool indirect = false;
  for (std::size_t a = first; a <= last; ++a) {
    if ((a > first && batch_->starts.test(a)) || stops_.test(a)) return;  // the copy has no stops
    if (a + 4 >= last) continue;  // the walk itself
    const DecodedWord d = at(a);
    const auto n = static_cast<Word>(d.operand);
    switch (d.handler) {
      case Handler::LoadIndirect: case Handler::StoreIndirect:
        if (n != p) return;
        indirect = true;
        break;
      case Handler::Store:
        if (n == p || n == step || n == end) return;
        break;
      default:
        break;
    }
  }
  if (!indirect) return;
  if (r.high == 0) {
    // The widest stretch free of code and of the region's words.
    std::array<bool, kMemorySize + 1> taken{};
    for (const Cached& c : r.cached) taken[static_cast<std::size_t>(c.word)] = true;
    taken[kMemorySize] = true;
    std::size_t from = 0;
    for (std::size_t a = 0; a <= kMemorySize; ++a) {
      if (!taken[a] && context_.compiled[a] != kCode) continue;
      if (a - from > static_cast<std::size_t>(r.high - r.low)) {
        r.low = static_cast<Word>(from);
        r.high = static_cast<Word>(a);
      }
      from = a + 1;
    }
    if (r.high == r.low) return;
    std::bitset<kMemorySize> stretch;
    stretch.set();
    stretch >>= kMemorySize - static_cast<std::size_t>(r.high - r.low);
    uncheckedStores_ |= stretch << static_cast<std::size_t>(r.low);
  }
  r.pointerLoops.push_back({first, last, p, step, end, 0});
}

void Translator::emitPointerLoopGuard(Emitter& e, Region& r, PointerLoop& loop) {
  const Reg p = cachedReg(loop.p);
  std::size_t toChecked[3];
  e.compareImmediate(cachedReg(loop.step), 1 << 30);
  toChecked[0] = e.jumpForwardIf(Cond::Above);
  e.move(Reg::rax, p);
  e.subtractImmediate64(Reg::rax, r.low);
  e.compareImmediate(Reg::rax, r.high - r.low);
  toChecked[1] = e.jumpForwardIf(Cond::AboveOrEqual);
  e.compareImmediate(cachedReg(loop.end), r.high);
  toChecked[2] = e.jumpForwardIf(Cond::Above);
  const std::size_t toCopy = e.jumpForward();
  for (const std::size_t f : toChecked) e.patch(f, e.position());
  loopFirst_ = static_cast<Word>(loop.first);
  loopTop_ = e.position();
  const Region* region = &r;
  const PointerLoop* walk = &loop;
  cold_.push_back({toCopy, [this, region, walk](Emitter& o) {
                     region_ = region;
                     known_ = Known{};
                     loopFirst_ = static_cast<Word>(walk->first);
                     loopTop_ = o.position();
                     unchecked_ = walk->p;
                     bool goesOn = true;
                     for (std::size_t a = walk->first; a <= walk->last; ++a) goesOn = emitWord(o, static_cast<Word>(a), known_);
                     if (goesOn) {
                       accToEbx(o, known_);
                       o.jump(walk->join);
                     }
                     region_ = nullptr;
                     loopFirst_ = -1;
                     unchecked_ = -1;
                   }});
}

// Chooses regions: the widest stretches of words from a backward jump's
// target to the jump, every word of the batch and of a kind a region holds,
// that do not overlap; in each the words addressed most (in inner loops
// above all) get registers.
void Translator::findRegions(const Batch& batch) {
  regions_.clear();
  struct Loop {
    std::size_t first, last;
  };
  std::vector<Loop> loops;
  const auto holds = [&](std::size_t i) {
    if (!batch.words.test(i)) return false;
    switch (decodeWord(context_.memory[i]).handler) {
      case Handler::Load: case Handler::LoadIndirect: case Handler::LoadImmediate: case Handler::Store:
      case Handler::StoreIndirect: case Handler::Add: case Handler::Subtract: case Handler::Multiply:
      case Handler::Divide: case Handler::Jump: case Handler::JumpIfPositive: case Handler::JumpIfNegative:
      case Handler::JumpIfZero: case Handler::NoOp:
        return true;
      default:
        return false;
    }
  };
  std::size_t badBelow = batch.first;  // [badBelow, a] all held
  for (std::size_t a = batch.first; a <= batch.last; ++a) {
    if (!holds(a)) {
      badBelow = a + 1;
      continue;
    }
    const DecodedWord d = decodeWord(context_.memory[a]);
    const bool jump = d.handler == Handler::Jump || d.handler == Handler::JumpIfPositive ||
                      d.handler == Handler::JumpIfNegative || d.handler == Handler::JumpIfZero;
    const auto t = static_cast<std::size_t>(d.operand);
    if (jump && t <= a && t >= badBelow) loops.push_back({t, a});
  }
  std::vector<Loop> chosen = loops;
  std::sort(chosen.begin(), chosen.end(),
            [](const Loop& x, const Loop& y) { return x.last - x.first > y.last - y.first; });
  std::vector<Loop> taken;
  for (const Loop& l : chosen) {
    bool overlaps = false;
    for (const Loop& o : taken) overlaps = overlaps || !(l.last < o.first || o.last < l.first);
    if (!overlaps) taken.push_back(l);
  }
  std::sort(taken.begin(), taken.end(), [](const Loop& x, const Loop& y) { return x.first < y.first; });
  for (const Loop& l : taken) {
    std::map<Word, std::size_t> weight;
    std::bitset<kMemorySize> stored;
    bool divides = false;
    for (std::size_t a = l.first; a <= l.last; ++a) {
      const DecodedWord d = decodeWord(context_.memory[a]);
      const auto n = static_cast<Word>(d.operand);
      switch (d.handler) {
        case Handler::Divide:
          if (!constantDivisors_.test(static_cast<std::size_t>(n)) || context_.memory[static_cast<std::size_t>(n)] == kMin)
            divides = true;
          [[fallthrough]];
        case Handler::Load: case Handler::LoadIndirect: case Handler::Store: case Handler::StoreIndirect:
        case Handler::Add: case Handler::Subtract: case Handler::Multiply: {
          if (context_.compiled[static_cast<std::size_t>(n)] == kCode) break;
          std::size_t depth = 1;
          for (const Loop& inner : loops) {
            if (inner.first >= l.first && inner.last <= l.last && a >= inner.first && a <= inner.last) depth *= 8;
          }
          weight[n] += depth;
          if (d.handler == Handler::Store) stored.set(static_cast<std::size_t>(n));
          break;
        }
        default:
          break;
      }
    }
    std::vector<std::pair<std::size_t, Word>> byWeight;
    for (const auto& [w, count] : weight) byWeight.emplace_back(count, w);
    std::stable_sort(byWeight.begin(), byWeight.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    const std::size_t room = divides ? kCacheRegsWithDivide : std::size(kCacheRegs);
    Region r{l.first, l.last, {}, false, {}, 0, 0};
    for (std::size_t k = 0; k < byWeight.size() && k < room; ++k) {
      const Word w = byWeight[k].second;
      const bool isStored = stored.test(static_cast<std::size_t>(w));
      r.cached.push_back({w, kCacheRegs[k], isStored});
      r.anyStored = r.anyStored || isStored;
      context_.compiled[static_cast<std::size_t>(w)] = kCached;
    }
    if (r.cached.empty()) continue;
    for (const Loop& inner : loops) {
      if (inner.first >= l.first && inner.last <= l.last) findPointerLoops(r, inner.first, inner.last);
    }
    regions_.push_back(std::move(r));
  }
}

// Call and Push: overflow when sp is 0; a push into compiled words is left
// to the interpreter.
void Translator::emitPushCheck(Emitter& e, Word a) {
  e.test(kSp, kSp);
  leave(e, true, Cond::Equal, Exit::Interpret, a);
  e.compareByte(at(kContext, kSp, 1, DECMACH_FIELD(compiled) - 1), kCode);
  leave(e, true, Cond::Equal, Exit::Interpret, a);
  e.decrement(kSp);
}

// memory[n] into a register that indexes memory, checked to be below 900:
// the word's own register in a region, ecx otherwise.
Reg Translator::pointer(Emitter& e, Word a, Word n, Known& known) {
  Reg p = cachedReg(n);
  if (n == unchecked_) return p;  // within the stretch the pointer loop's entry tested
  if (known.checkedIndirect == n) return p == kNoReg ? Reg::rcx : p;
  if (p == kNoReg) {
    p = Reg::rcx;
    e.load(p, word(n));
  }
  e.compareImmediate(p, kMemorySize);
  leave(e, true, Cond::AboveOrEqual, Exit::Interpret, a);
  known.checkedIndirect = n;
  return p;
}

void Translator::loadIndirect(Emitter& e, Word a, Word n, Known& known) {
  const Reg p = pointer(e, a, n, known);
  const Region* r = region_;
  if (r != nullptr && r->anyStored && n != unchecked_) {
    // A word the region stores may be newer in its register.
    e.compareByte(at(kContext, p, 1, DECMACH_FIELD(compiled)), static_cast<std::int8_t>(kCached));
    const std::size_t field = e.jumpForwardIf(Cond::Equal);
    e.load(kAcc, at(kMemory, p, 4));
    const std::size_t back = e.position();
    cold_.push_back({field, [r, p, back](Emitter& o) {
                       for (const Cached& c : r->cached) {
                         if (!c.stored) continue;
                         o.compareImmediate(p, c.word);
                         const std::size_t other = o.jumpForwardIf(Cond::NotEqual);
                         o.move(kAcc, c.reg);
                         o.jump(back);
                         o.patch(other, o.position());
                       }
                       o.load(kAcc, at(kMemory, p, 4));
                       o.jump(back);
                     }});
  } else {
    e.load(kAcc, at(kMemory, p, 4));
  }
  known.acc = kAcc;
  known.accFlags = false;
}

void Translator::storeIndirect(Emitter& e, Word a, Word n, Known& known) {
  const Reg p = pointer(e, a, n, known);
  const Reg value = known.acc;
  const Region* r = region_;
  if (n == unchecked_) {
    e.store(at(kMemory, p, 4), value);  // neither code nor a word in a register
  } else if (r != nullptr) {
    // Into code: the interpreter. Into a word of the region: its register too.
    e.compareByte(at(kContext, p, 1, DECMACH_FIELD(compiled)), 0);
    const std::size_t field = e.jumpForwardIf(Cond::NotEqual);
    e.store(at(kMemory, p, 4), value);
    const std::size_t back = e.position();
    cold_.push_back({field, [this, r, p, value, back, a](Emitter& o) {
                       o.compareByte(at(kContext, p, 1, DECMACH_FIELD(compiled)), static_cast<std::int8_t>(kCode));
                       const std::size_t code = o.jumpForwardIf(Cond::Equal);
                       o.store(at(kMemory, p, 4), value);
                       for (const Cached& c : r->cached) {
                         o.compareImmediate(p, c.word);
                         const std::size_t other = o.jumpForwardIf(Cond::NotEqual);
                         if (c.reg != value) o.move(c.reg, value);
                         o.patch(other, o.position());
                       }
                       o.jump(back);
                       o.patch(code, o.position());
                       exitFromRegion(o, *r, value, Exit::Interpret, a);
                     }});
  } else {
    e.compareByte(at(kContext, p, 1, DECMACH_FIELD(compiled)), static_cast<std::int8_t>(kCode));
    leave(e, true, Cond::Equal, Exit::Interpret, a);
    e.store(at(kMemory, p, 4), value);
  }
  known.accFlags = false;
  known.checkedIndirect = -1;  // the store may have changed memory[n]
}

bool Translator::emitWord(Emitter& e, Word a, Known& known) {
  const DecodedWord d = decodeWord(context_.memory[static_cast<std::size_t>(a)]);
  const auto n = static_cast<Word>(d.operand);
  const auto afterCall = [&] {
    known = Known{};
  };
  // The register acc's arithmetic goes to: acc's own, or the word's acc is
  // in when the result is stored back there.
  const auto accTarget = [&]() -> Reg {
    if (known.acc == kAcc) return kAcc;
    Word w = -1;
    for (const Cached& c : region_->cached) {
      if (c.reg == known.acc) w = c.word;
    }
    if (inPlace(a, w)) {
      if (known.checkedIndirect == w) known.checkedIndirect = -1;
      return known.acc;
    }
    accToEbx(e, known);
    return kAcc;
  };
  const auto arithmetic = [&](auto withMemory, auto withReg) {
    const Reg target = accTarget();
    const Reg source = cachedReg(n);
    if (source == kNoReg) withMemory(target, word(n));
    else withReg(target, source);
    known.acc = target;
  };
  switch (d.handler) {
    case Handler::Halt:
      leave(e, false, Cond::Equal, Exit::Halt, a);
      return false;
    case Handler::Load: {
      const Reg r = cachedReg(n);
      if (r == kNoReg) e.load(kAcc, word(n));
      known.acc = r == kNoReg ? kAcc : r;
      known.accFlags = false;
      return true;
    }
    case Handler::LoadIndirect:
      loadIndirect(e, a, n, known);
      return true;
    case Handler::LoadImmediate:
      e.moveImmediate(kAcc, n);
      known.acc = kAcc;
      known.accFlags = false;
      return true;
    case Handler::Store: {
      if (context_.compiled[static_cast<std::size_t>(n)] == kCode) {
        leave(e, false, Cond::Equal, Exit::Interpret, a);
        return false;
      }
      uncheckedStores_.set(static_cast<std::size_t>(n));
      const Reg r = cachedReg(n);
      if (r == kNoReg) e.store(word(n), known.acc);
      else if (r != known.acc) e.move(r, known.acc);
      if (known.checkedIndirect == n) known.checkedIndirect = -1;
      return true;
    }
    case Handler::StoreIndirect:
      storeIndirect(e, a, n, known);
      return true;
    case Handler::Add:
    case Handler::Subtract: {
      if (d.handler == Handler::Subtract && known.acc != kAcc && onlyTested(a)) {
        // Only the flags of the difference are used: a compare, acc left
        // where it is (the words after the jump set it afresh).
        const Reg source = cachedReg(n);
        if (source == kNoReg) e.alu(Alu::Cmp, known.acc, word(n));
        else e.alu(Alu::Cmp, known.acc, source);
        known.accFlags = true;
        known.acc = kAcc;
        return true;
      }
      const Alu kind = d.handler == Handler::Add ? Alu::Add : Alu::Sub;
      arithmetic([&](Reg t, Mem m) { e.alu(kind, t, m); }, [&](Reg t, Reg r) { e.alu(kind, t, r); });
      known.accFlags = true;
      return true;
    }
    case Handler::Multiply:
      arithmetic([&](Reg t, Mem m) { e.multiply(t, m); }, [&](Reg t, Reg r) { e.multiply(t, r); });
      known.accFlags = false;
      return true;
    case Handler::Divide: {
      const Word divisor = context_.memory[static_cast<std::size_t>(n)];
      known.accFlags = false;
      if (constantDivisors_.test(static_cast<std::size_t>(n)) && divisor != kMin) {
        if (divisor == 0) {
          leave(e, false, Cond::Equal, Exit::Interpret, a);  // the fault
          return false;
        }
        const Reg target = accTarget();
        emitConstantDivide(e, divisor, target);
        known.acc = target;
        return true;
      }
      accToEbx(e, known);
      // x86 faults on -2147483648 / -1; the machine wraps, as negation does.
      const Reg r = cachedReg(n);
      if (r == kNoReg) e.load(Reg::rsi, word(n));
      else e.move(Reg::rsi, r);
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
      e.test(known.acc, known.acc);
      known.accFlags = true;
      jumpToWord(e, true, Cond::Greater, n);
      return true;
    case Handler::JumpIfNegative:
    case Handler::JumpIfZero:
      if (!known.accFlags) e.test(known.acc, known.acc);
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
