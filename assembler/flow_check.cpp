/*
 * Follows an assembled program from address 0 and the given roots and collects places where its
 * control flow goes wrong. It works from a list of addresses: visit marks one and queues it,
 * follow decodes its word, and next and target either visit the successors or record why they are
 * not code. Register and memory values are not tracked, so both ways of a conditional jump are
 * followed. Code still unmarked when the list is empty counts as unreachable, so that scan has to
 * come last.
 */
#include "assembler/flow_check.h"

#include "machine/opcode_table.h"

namespace decmach::tools {

namespace {

class FlowChecker {
 public:
  FlowChecker(const MemoryImage& memory, const SourcePlaces& places)
      : memory_(memory), places_(places) {}

  std::vector<FlowFinding> run(const std::vector<Word>& roots) {
    // A run that cannot start needs no more findings.
    if (!start()) return std::move(findings_);
    // A root is a computed value, such as a label plus a number, and may lie anywhere; those that
    // are not code are passed over without a finding. The range test comes first because kindAt
    // indexes with the address.
    for (Word r : roots)
      if (inMemory(r) && kindAt(r) == Placement::Code) visit(r);
    while (!work_.empty()) {
      const Word a = work_.back();
      work_.pop_back();
      follow(a);
    }
    unreachable();
    return std::move(findings_);
  }

 private:
  Placement kindAt(Word a) const { return places_[static_cast<std::size_t>(a)].kind; }
  std::string lineOf(Word a) const { return std::to_string(places_[static_cast<std::size_t>(a)].line); }

  // Takes code addresses only. Marking before queuing gives each address one turn, so a loop in
  // the program cannot keep the check running.
  void visit(Word a) {
    bool& seen = reached_[static_cast<std::size_t>(a)];
    if (seen) return;
    seen = true;
    work_.push_back(a);
  }

  bool start() {
    const Placement kind = kindAt(0);
    if (kind == Placement::Code) {
      visit(0);
      return true;
    }
    if (kind != Placement::Nothing) {
      findings_.push_back({0, "the run starts at 000, which holds data"});
      return false;
    }
    // The finding goes to the first word placed, as address 0 has no line to report. A source that
    // places nothing gets no finding.
    for (Word a = 0; a < kMemorySize; ++a) {
      if (kindAt(a) == Placement::Nothing) continue;
      findings_.push_back({a, "the run starts at 000, where nothing is placed: it halts at once"});
      break;
    }
    return false;
  }

  void follow(Word a) {
    const Word w = memory_[static_cast<std::size_t>(a)];
    const Opcode op = static_cast<Opcode>(opcodeOf(w));
    const Word operand = operandOf(w);
    switch (op) {
      case Opcode::Halt:
      // No successor is needed here: the address after a Call is followed from the Call itself,
      // and pushed code addresses arrive as roots.
      case Opcode::Return:
        return;
      case Opcode::Jump:
        return target(a, op, operand);
      case Opcode::JumpIfPositive:
      case Opcode::JumpIfNegative:
      case Opcode::JumpIfZero:
        target(a, op, operand);
        return next(a);
      case Opcode::Call:
        if (!serviceOf(operand)) target(a, op, operand);
        return next(a);
      default:
        return next(a);
    }
  }

  void next(Word a) {
    const Word n = a + 1;
    // Tested before kindAt, which would read past the end of the table at this address.
    if (n == kMemorySize) {
      findings_.push_back({a, "execution can run past this instruction, off the end of memory"});
      return;
    }
    const Placement kind = kindAt(n);
    if (kind == Placement::Code) return visit(n);
    findings_.push_back({a, "execution can run past this instruction into " +
                                (kind == Placement::Nothing ? "empty memory at " + threeDigits(n)
                                                            : "data at " + threeDigits(n) + " (line " + lineOf(n) + ")")});
  }

  void target(Word a, Opcode op, Word t) {
    const std::string name(findOpcode(static_cast<Word>(op))->name);
    // Operands reach 999, so a jump to 950 is possible and has to be caught before the lookup
    // below.
    if (!inMemory(t)) {
      findings_.push_back({a, name + " to " + std::to_string(t) + ", outside memory"});
      return;
    }
    const Placement kind = kindAt(t);
    if (kind == Placement::Code) return visit(t);
    findings_.push_back({a, name + " to " + threeDigits(t) +
                                (kind == Placement::Nothing ? ", where nothing is placed"
                                                            : ", which holds data (line " + lineOf(t) + ")")});
  }

  // One finding for each stretch of code that nothing reaches.
  void unreachable() {
    bool inStretch = false;
    for (Word a = 0; a < kMemorySize; ++a) {
      const bool lost = kindAt(a) == Placement::Code && !reached_[static_cast<std::size_t>(a)];
      if (lost && !inStretch) findings_.push_back({a, "this statement can never be reached"});
      // Data and empty memory end a stretch too: lost code on both sides of a string gives two
      // findings.
      inStretch = lost;
    }
  }

  const MemoryImage& memory_;
  const SourcePlaces& places_;
  std::array<bool, kMemorySize> reached_{};
  std::vector<Word> work_;
  std::vector<FlowFinding> findings_;
};

}  // namespace

std::vector<FlowFinding> checkFlow(const MemoryImage& memory, const SourcePlaces& places,
                                   const std::vector<Word>& roots) {
  return FlowChecker(memory, places).run(roots);
}

}  // namespace decmach::tools
