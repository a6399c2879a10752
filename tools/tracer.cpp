/*
 * Runs a session's program under an observer that counts each executed instruction and, when
 * asked, prints it, then turns the result into messages and a state dump. For each step beforeStep
 * captures what the instruction may destroy, and afterStep counts it and writes its line; the two
 * share the observer's fields, so they must be called in turn for the same address. TraceSummary
 * carries the result out to stopMessage, faultPlace and stateDump. The first and last of these
 * also read the machine's registers, which settleRegisters must bring up to date if the run was
 * cut off inside an instruction.
 */
#include "tools/tracer.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "analysis/observer_pair.h"
#include "assembler/instruction_text.h"
#include "assembler/program_text.h"
#include "machine/faults.h"
#include "program/address_names.h"
#include "program/run_ending.h"
#include "program/word_kinds.h"

namespace decmach::tools {

namespace {

// The console read that a word runs, if any.
std::string_view readOf(Word w) {
  const Word opcode = opcodeOf(w);
  if (opcode == static_cast<Word>(Opcode::ReadChar)) return "ReadChar";
  if (opcode != static_cast<Word>(Opcode::Call)) return {};
  const auto service = serviceOf(operandOf(w));
  if (service == Service::ReadNumber) return "ReadNumber";
  if (service == Service::ReadString) return "ReadString";
  return {};
}

// Pads up to the width but does not cut: longer text is appended whole and pushes the later
// columns right.
void appendPadded(std::string& out, std::string_view text, std::size_t width, bool right) {
  if (right && text.size() < width) out.append(width - text.size(), ' ');
  out += text;
  if (!right && text.size() < width) out.append(width - text.size(), ' ');
}

template <typename Number>
void appendNumber(std::string& out, Number value, std::size_t width = 0) {
  // A 64-bit integer takes at most 20 characters with its sign, so to_chars cannot run out of room
  // here.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  appendPadded(out, {digits, static_cast<std::size_t>(r.ptr - digits)}, width, true);
}

// Writes 0 to 999 as three digits: 16 gives 0, then 16 / 10 % 10 = 1, then 6, so "016". Other
// values are written unpadded.
void appendAddress(std::string& out, Word at) {
  if (at >= 0 && at < 1000) {
    out += static_cast<char>('0' + at / 100);
    out += static_cast<char>('0' + at / 10 % 10);
    out += static_cast<char>('0' + at % 10);
  } else {
    appendNumber(out, at);
  }
}

// A string as the trace shows it: quoted, with escapes, cut after 40 bytes.
void appendQuoted(std::string& out, std::string_view text) {
  // The limit counts bytes of the text, not characters written: 40 unprintable bytes come out as
  // 160 characters.
  constexpr std::size_t kShown = 40;
  out += '"';
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    // Unsigned, because a negative char would make c >> 4 a negative index into kHex. Byte 0x9C
    // gives the digits 9 and c.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
  if (text.size() > kShown) out += "...";
}

// "005 loop+2 (sum.s:7)" within memory, with what the notes know.
std::string nameAddress(const DebugInfo& notes, Word address) {
  if (!inMemory(address)) return std::to_string(address);
  return program::describeAddress(notes, address);
}

// With a null trace it only counts: write targets are not worked out and no text is built.
class TraceObserver : public RunObserver {
 public:
  TraceObserver(const MachineState& state, const Console& console, const TraceLimits& limits,
                const DebugInfo& notes, OutputBuffer* trace, TraceSummary& summary)
      : state_(state), console_(console), limits_(limits), notes_(notes), trace_(trace), summary_(summary) {}

  // Returning false stops the run before pc executes, so that instruction is neither counted nor
  // traced. That is why next is set first: it then names the instruction that did not run. An
  // interrupt wins over a breakpoint at the same address.
  bool beforeStep(Word pc) override {
    summary_.next = pc;
    if (limits_.interrupted != nullptr && limits_.interrupted()) {
      summary_.stop = StopReason::Interrupted;
      return false;
    }
    const bool inside = inMemory(pc);
    // bitset::test throws for an index past its size, so the range check has to come first.
    if (inside && limits_.breakpoints.test(static_cast<std::size_t>(pc))) {
      summary_.stop = StopReason::Breakpoint;
      return false;
    }
    // The word is taken before it runs: the instruction may overwrite it.
    wordInMemory_ = inside;
    word_ = inside ? state_.memory[static_cast<std::size_t>(pc)] : 0;
    read_ = inside ? readOf(word_) : std::string_view{};
    // Taken before the step so that appendFailedRead can tell a read that failed now from one made
    // on input that had already failed.
    inputWasGood_ = console_.input.good();
    if (trace_ != nullptr) {
      noteWriteTarget();
      if (!read_.empty()) trace_->flush();
    }
    return true;
  }

  // The registers are kept in the summary, where noteWriteTarget finds them as the values before
  // the next step. steps goes up before the line is written, so the first line is numbered 1.
  void afterStep(Word at, Word acc, Word sp) override {
    ++summary_.steps;
    summary_.lastAt = at;
    summary_.acc = acc;
    summary_.sp = sp;
    const OpcodeInfo* info = wordInMemory_ ? findOpcode(opcodeOf(word_)) : nullptr;
    // Each step adds to exactly one of outside, invalid and the perOpcode entries.
    if (!wordInMemory_) ++summary_.outside;
    else if (info == nullptr) ++summary_.invalid;
    else ++summary_.perOpcode[static_cast<std::size_t>(info->opcode)];
    if (trace_ != nullptr) writeLine(at, acc, sp);
  }

 private:
  // Where the instruction about to run stores a word, worked out before it
  // runs (an indirect store's address may be overwritten by the store).
  void noteWriteTarget() {
    // -1 means no store. Without the reset, an instruction that writes nothing would show the
    // previous step's target.
    target_ = -1;
    stringTarget_ = false;
    if (!wordInMemory_) return;
    const Word op = opcodeOf(word_);
    const Word operand = operandOf(word_);
    // The run keeps the registers to itself: they are as the last step left them.
    const Word acc = summary_.acc;
    const Word sp = summary_.sp;
    spBefore_ = sp;
    if (op == static_cast<Word>(Opcode::Store)) {
      target_ = operand;
    } else if (op == static_cast<Word>(Opcode::StoreIndirect)) {
      // The target is the value held at the operand; if that value lies outside memory,
      // appendWrite drops it.
      if (inMemory(operand)) target_ = state_.memory[static_cast<std::size_t>(operand)];
    } else if (op == static_cast<Word>(Opcode::Push)) {
      target_ = sp - 1;
    } else if (op == static_cast<Word>(Opcode::Call)) {
      if (read_ == "ReadString") {
        target_ = acc;
        stringTarget_ = true;
      } else if (!serviceOf(operand)) {
        // A Call whose operand names no service stores one word on the stack, as Push does: with
        // sp at 900 it goes to 899.
        target_ = sp - 1;
      }
    }
  }

  // What the instruction wrote, now that it ran: nothing when it faulted.
  void appendWrite(Word sp) {
    if (target_ < 0 || !inMemory(target_)) return;
    const Word op = opcodeOf(word_);
    const bool pushes = op == static_cast<Word>(Opcode::Push) || (op == static_cast<Word>(Opcode::Call) && !stringTarget_);
    // A completed push lowers sp by exactly one, for instance from 900 to 899. With any other sp
    // the word at target_ is not this instruction's doing and must not be shown.
    if (pushes && sp != spBefore_ - 1) return;
    std::size_t length = 0;
    if (stringTarget_) {
      length = ::strnlen(console_.string.data(), console_.string.size());
      // The test asks for length + 1 words from target_ on: in a memory of 900 words, 2 characters
      // at 897 pass (899) and 3 do not (900).
      if (target_ + static_cast<Word>(length) >= kMemorySize) return;  // the string did not fit
    }
    line_ += "  [";
    appendAddress(line_, target_);
    line_ += "] <- ";
    if (stringTarget_) appendQuoted(line_, {console_.string.data(), length});
    else appendNumber(line_, state_.memory[static_cast<std::size_t>(target_)]);
  }

  void appendFailedRead() {
    if (read_.empty() || console_.input.good()) return;
    line_ += "  ";
    line_ += read_;
    line_ += " failed: ";
    // The order matters: input that was bad before the step explains the failure whatever else
    // holds, then comes the end of input, and what remains depends on which read it was.
    if (!inputWasGood_) line_ += "input over since an earlier read";
    else if (console_.input.atEnd()) line_ += "end of input";
    else if (read_ == "ReadString") line_ += "line longer than 899 characters";
    else line_ += "no number in range";
  }

  // Lines are built in a string kept from line to line, and an address's
  // instruction text is kept until its word changes: a trace can run to
  // millions of lines.
  void writeLine(Word at, Word acc, Word sp) {
    line_.clear();
    appendNumber(line_, summary_.steps, 6);
    line_ += "  ";
    appendAddress(line_, at);
    line_ += "  ";
    if (wordInMemory_) {
      appendNumber(line_, word_, 6);
      line_ += "  ";
      appendPadded(line_, instructionAt(at), 20, false);
    } else {
      line_ += "     -  ";
      appendPadded(line_, "(outside memory)", 20, false);
    }
    line_ += "  acc=";
    appendNumber(line_, acc);
    line_ += " sp=";
    appendNumber(line_, sp);
    if (wordInMemory_) {
      appendWrite(sp);
      appendFailedRead();
      line_ += placeOf(at);
    }
    line_ += '\n';
    trace_->write(line_);
  }

  // "Load 14 (sentinel)": with the notes, the label of the word that the
  // instruction addresses or jumps to.
  const std::string& instructionAt(Word at) {
    Described& d = described_[static_cast<std::size_t>(at)];
    // A program may overwrite its own instructions, so the kept text counts only while the word is
    // the same. The valid flag is needed because a fresh entry holds word 0, which would match a
    // real 0 and return empty text.
    if (!d.valid || d.word != word_) {
      d.valid = true;
      d.word = word_;
      d.text = describeWord(word_);
      const OpcodeInfo* info = isInstructionWord(word_) ? findOpcode(opcodeOf(word_)) : nullptr;
      const Word operand = operandOf(word_);
      // Only an operand that is an address gets a label; another kind of operand may merely equal
      // a labelled address.
      if (info != nullptr && (info->operand == OperandKind::Address || info->operand == OperandKind::Target) &&
          inMemory(operand)) {
        if (const std::string label = program::labelOf(notes_, operand); !label.empty()) d.text += " (" + label + ")";
      }
    }
    return d.text;
  }

  // "  ; loop+2 (sum.s:7)" when the notes know the address; else empty.
  const std::string& placeOf(Word at) {
    Described& d = described_[static_cast<std::size_t>(at)];
    // Unlike the instruction text, the place depends on the address alone, so it is looked up once
    // and an empty result is remembered too.
    if (!d.placed) {
      d.placed = true;
      const std::string name = program::describeAddress(notes_, at);
      // Drops the three-digit address, which the line already shows: "005 loop+2" leaves "
      // loop+2". A name of just 3 characters is the bare address and adds nothing.
      if (name.size() > 3) d.place = "  ;" + name.substr(3);
    }
    return d.place;
  }

  struct Described {
    bool valid = false;
    bool placed = false;
    Word word = 0;
    std::string text;
    std::string place;
  };

  // The references must outlive the observer; traceProgram destroys it before returning.
  const MachineState& state_;
  const Console& console_;
  const TraceLimits& limits_;
  const DebugInfo& notes_;
  OutputBuffer* trace_;
  TraceSummary& summary_;
  bool wordInMemory_ = false;
  Word word_ = 0;
  std::string_view read_;
  bool inputWasGood_ = true;
  Word target_ = -1;
  bool stringTarget_ = false;
  Word spBefore_ = 0;
  std::string line_;
  std::array<Described, kMemorySize> described_{};
};

std::string howItEnded(const MachineState& state, const TraceSummary& s, const DebugInfo& notes) {
  switch (s.stop) {
    case StopReason::StepLimit: return "stopped at the step limit";
    case StopReason::Breakpoint: return "stopped at the breakpoint at " + nameAddress(notes, state.pc);
    case StopReason::Interrupted: return "interrupted";
    case StopReason::None: break;
  }
  if (s.fault) return "ended by the fault " + std::string(faultName(*s.fault));
  return "halted";
}

}  // namespace

void traceProgram(Session& session, const TraceLimits& limits, const DebugInfo& notes, OutputBuffer* trace,
                  TraceSummary& summary) {
  const MachineState& state = session.machine();
  // The first step depends on these: noteWriteTarget reads acc and sp from the summary before any
  // afterStep has set them. With sp left at 0, a first Push would get target -1 and show no write.
  summary.acc = state.acc;
  summary.sp = state.sp;
  summary.next = state.pc;
  // The observer keeps a text per address: too big for the stack.
  auto observer = std::make_unique<TraceObserver>(state, session.console(), limits, notes, trace, summary);
  const std::uint64_t budget = limits.steps.value_or(Session::kNoBudget);
  if (limits.also != nullptr) {
    analysis::ObserverPair both(*observer, *limits.also);
    summary.ended = session.run(both, budget);
  } else {
    summary.ended = session.run(*observer, budget);
  }
  summary.fault = session.fault();
  // The session enforces the budget, not the observer, so this reason is derived from how the run
  // ended.
  if (summary.ended == Stop::BudgetUsed) summary.stop = StopReason::StepLimit;
}

// Use it only for a run cut off inside an instruction. After a halt, next still holds the address
// of the halting word while state.pc is one past it, and stateDump relies on the latter to name
// where the run ended.
void settleRegisters(MachineState& state, const TraceSummary& summary) {
  state.pc = summary.next;
  state.acc = summary.acc;
  state.sp = summary.sp;
}

std::string stopMessage(const MachineState& state, const TraceSummary& s, const DebugInfo& notes,
                        std::string_view interruptedBy) {
  const std::string next = nameAddress(notes, state.pc);
  const std::string steps = std::to_string(s.steps) + (s.steps == 1 ? " step" : " steps");
  switch (s.stop) {
    case StopReason::StepLimit:
      return "decmach-tools trace: stopped after " + steps +
             ": the step budget ran out (--steps N raises it, --steps 0 lifts it); the next "
             "instruction is at " + next + "\n";
    case StopReason::Breakpoint:
      return "decmach-tools trace: stopped at the breakpoint at " + next + " after " + steps + "\n";
    case StopReason::Interrupted:
      return "decmach-tools trace: interrupted by " + std::string(interruptedBy) + " after " + steps +
             "; the next instruction is at " + next + "\n";
    case StopReason::None: break;
  }
  return "";
}

std::string faultPlace(const TraceSummary& s, const DebugInfo& notes) {
  // Uses lastAt because pc has already moved past the faulting word. A fault on a fetch from
  // outside memory has no source line to give.
  if (s.stop != StopReason::None || !s.fault || !inMemory(s.lastAt)) return "";
  const std::string position = sourcePositionOf(notes, s.lastAt);
  if (position.empty()) return "";
  std::string where = threeDigits(s.lastAt);
  const std::string label = program::labelOf(notes, s.lastAt);
  if (!label.empty()) where += " " + label;
  return position + ": fault: " + std::string(faultName(*s.fault)) + " at " + where + "\n";
}

std::string stateDump(const MachineState& state, const TraceSummary& s, const DebugInfo& notes) {
  std::string out = "-- state: " + howItEnded(state, s, notes) + "\n";
  out += "pc  " + std::to_string(state.pc);
  // Drops the three digits and the space: "005 loop+2" leaves "loop+2". Outside memory the name is
  // only a number, and cutting it would print stray digits.
  if (const std::string name = nameAddress(notes, state.pc); inMemory(state.pc) && name.size() > 4)
    out += "  " + name.substr(4);
  out += "\n";
  // pc is one past the word that ended the run: that word, by name.
  if (s.stop == StopReason::None && (s.ended == Stop::Halted || s.ended == Stop::Faulted))
    out += "stopped at " +
           program::endingText(notes, program::endingAt(state.pc, s.ended == Stop::Faulted,
                                                        s.fault.value_or(Fault::BadOpcode))) + "\n";
  out += "acc " + std::to_string(state.acc) + "\n";
  out += "sp  " + std::to_string(state.sp) + "\n";

  // An sp just past the last word means that nothing has been pushed.
  if (!inMemory(state.sp)) {
    out += "stack: empty\n";
  } else {
    out += "stack, top first:\n";
    for (Word a = state.sp; a < kMemorySize; ++a)
      out += "  " + threeDigits(a) + ": " + std::to_string(state.memory[static_cast<std::size_t>(a)]) + "\n";
  }

  out += "memory, non-zero words:\n";
  for (Word a = 0; a < kMemorySize; ++a) {
    const Word w = state.memory[static_cast<std::size_t>(a)];
    if (w == 0) continue;
    std::string line = "  " + threeDigits(a) + ": ";
    // Eleven columns hold a signed 32-bit value at its longest, -2147483648, so the text beside
    // the values lines up.
    appendPadded(line, std::to_string(w), 11, false);
    const std::string beside = program::besideValue(notes, a, w);
    if (beside.empty()) {
      while (line.back() == ' ') line.pop_back();
    } else {
      line += "  " + beside;
    }
    out += line + "\n";
  }

  out += "instructions executed: " + std::to_string(s.steps) + "\n";
  const auto count = [&out](std::string_view name, std::uint64_t n) {
    if (n == 0) return;
    std::string line = "  ";
    appendPadded(line, name, 16, false);
    line += std::to_string(n);
    out += line + "\n";
  };
  // The opcode's numeric value is the index, as in afterStep, so the values must stay below the
  // size of kOpcodes.
  for (const OpcodeInfo& op : kOpcodes) count(op.name, s.perOpcode[static_cast<std::size_t>(op.opcode)]);
  count("invalid", s.invalid);
  count("outside memory", s.outside);
  return out;
}

}  // namespace decmach::tools
