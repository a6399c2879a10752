#include "tools/tracer.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "assembler/instruction_text.h"
#include "assembler/program_text.h"
#include "machine/faults.h"

namespace decmach::tools {

namespace {

bool readsInput(Word w) {
  const Word opcode = opcodeOf(w);
  if (opcode == static_cast<Word>(Opcode::ReadChar)) return true;
  if (opcode != static_cast<Word>(Opcode::Call)) return false;
  const auto service = serviceOf(operandOf(w));
  return service == Service::ReadNumber || service == Service::ReadString;
}

void appendPadded(std::string& out, std::string_view text, std::size_t width, bool right) {
  if (right && text.size() < width) out.append(width - text.size(), ' ');
  out += text;
  if (!right && text.size() < width) out.append(width - text.size(), ' ');
}

class TraceObserver : public RunObserver {
 public:
  TraceObserver(const MachineState& state, const TraceLimits& limits, OutputBuffer* trace,
                TraceSummary& summary)
      : state_(state), limits_(limits), trace_(trace), summary_(summary) {}

  bool beforeStep(Word pc) override {
    const bool inside = inMemory(pc);
    if (inside && limits_.breakpoints.test(static_cast<std::size_t>(pc))) return false;
    // The word is taken before it runs: the instruction may overwrite it.
    wordInMemory_ = inside;
    word_ = inside ? state_.memory[static_cast<std::size_t>(pc)] : 0;
    if (trace_ != nullptr && inside && readsInput(word_)) trace_->flush();
    return true;
  }

  void afterStep(Word at, Word acc, Word sp) override {
    ++summary_.steps;
    const OpcodeInfo* info = wordInMemory_ ? findOpcode(opcodeOf(word_)) : nullptr;
    if (!wordInMemory_) ++summary_.outside;
    else if (info == nullptr) ++summary_.invalid;
    else ++summary_.perOpcode[static_cast<std::size_t>(info->opcode)];
    if (trace_ != nullptr) writeLine(at, acc, sp);
  }

 private:
  // Lines are built in a fixed buffer, and an address's instruction text is
  // kept until its word changes: a trace can run to millions of lines.
  void writeLine(Word at, Word acc, Word sp) {
    char line[160];
    char* p = line;
    const auto number = [&p](auto value, std::size_t width) {
      char digits[24];
      const auto r = std::to_chars(digits, digits + sizeof digits, value);
      const auto n = static_cast<std::size_t>(r.ptr - digits);
      for (std::size_t i = n; i < width; ++i) *p++ = ' ';
      std::memcpy(p, digits, n);
      p += n;
    };
    const auto text = [&p](std::string_view t, std::size_t width) {
      std::memcpy(p, t.data(), t.size());
      p += t.size();
      for (std::size_t i = t.size(); i < width; ++i) *p++ = ' ';
    };
    number(summary_.steps, 6);
    text("  ", 0);
    if (at >= 0 && at < 1000) {
      *p++ = static_cast<char>('0' + at / 100);
      *p++ = static_cast<char>('0' + at / 10 % 10);
      *p++ = static_cast<char>('0' + at % 10);
    } else {
      number(at, 0);
    }
    text("  ", 0);
    if (wordInMemory_) {
      number(word_, 6);
      text("  ", 0);
      text(instructionAt(at), 20);
    } else {
      text("     -  ", 0);
      text("(outside memory)", 20);
    }
    text("  acc=", 0);
    number(acc, 0);
    text(" sp=", 0);
    number(sp, 0);
    *p++ = '\n';
    trace_->write({line, static_cast<std::size_t>(p - line)});
  }

  const std::string& instructionAt(Word at) {
    Described& d = described_[static_cast<std::size_t>(at)];
    if (!d.valid || d.word != word_) d = {true, word_, describeWord(word_)};
    return d.text;
  }

  struct Described {
    bool valid = false;
    Word word = 0;
    std::string text;
  };

  const MachineState& state_;
  const TraceLimits& limits_;
  OutputBuffer* trace_;
  TraceSummary& summary_;
  bool wordInMemory_ = false;
  Word word_ = 0;
  std::array<Described, kMemorySize> described_{};
};

std::string howItEnded(const MachineState& state, const TraceSummary& s) {
  switch (s.stop) {
    case Stop::BudgetUsed: return "stopped at the step limit";
    case Stop::StoppedByObserver: return "stopped at the breakpoint at " + threeDigits(state.pc);
    case Stop::Faulted: return "ended by the fault " + std::string(faultName(*s.fault));
    default: return "halted";
  }
}

}  // namespace

TraceSummary traceProgram(Session& session, const TraceLimits& limits, OutputBuffer* trace) {
  TraceSummary summary;
  TraceObserver observer(session.machine(), limits, trace, summary);
  summary.stop = session.run(observer, limits.steps.value_or(Session::kNoBudget));
  summary.fault = session.fault();
  return summary;
}

std::string stopMessage(const MachineState& state, const TraceSummary& s) {
  switch (s.stop) {
    case Stop::BudgetUsed:
      return "decmach-tools trace: stopped after " + std::to_string(s.steps) +
             " steps, the step limit; the next instruction is at " + threeDigits(state.pc) + "\n";
    case Stop::StoppedByObserver:
      return "decmach-tools trace: stopped at the breakpoint at " + threeDigits(state.pc) + " after " +
             std::to_string(s.steps) + " steps\n";
    default: return "";
  }
}

std::string stateDump(const MachineState& state, const TraceSummary& s) {
  std::string out = "-- state: " + howItEnded(state, s) + "\n";
  out += "pc  " + std::to_string(state.pc) + "\n";
  out += "acc " + std::to_string(state.acc) + "\n";
  out += "sp  " + std::to_string(state.sp) + "\n";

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
    appendPadded(line, std::to_string(w), 11, false);
    line += "  ";
    line += describeWord(w);
    line += characterNote(w);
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
  for (const OpcodeInfo& op : kOpcodes) count(op.name, s.perOpcode[static_cast<std::size_t>(op.opcode)]);
  count("invalid", s.invalid);
  count("outside memory", s.outside);
  return out;
}

}  // namespace decmach::tools
