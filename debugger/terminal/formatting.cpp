/*
 * Builds the debugger's answers as strings and prints nothing itself. The values come from the
 * engine or its machine state, the names and notes from the program's symbols. When a run has
 * ended, endingOf gives the word that ended it, and currentAddress passes that on to the stop
 * line. wordText decides what stands beside a number, for memory rows and for stack words alike.
 * Stop lines and memory rows come without a line feed; the register, stack and point lists end
 * each line with one.
 */
#include "debugger/terminal/formatting.h"

#include "assembler/instruction_text.h"
#include "assembler/program_text.h"
#include "program/run_ending.h"
#include "program/word_kinds.h"

namespace decmach::debugger {

namespace {

std::string instructionAt(const MachineState& state, Word address, const ProgramSymbols& symbols) {
  // This test must come before the indexing, since pc or an ending's address need not lie in
  // memory.
  if (!inMemory(address)) return "outside memory";
  return program::instructionText(symbols.notes(), state.memory[static_cast<std::size_t>(address)]);
}

std::string plural(std::uint64_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// "64 MiB", or "1000 bytes" for a size that is no whole number of MiB.
std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Zero divides evenly too, so it is ruled out separately and reads "0 bytes". 67108864 gives "64
  // MiB"; 1572864, one and a half MiB, stays "1572864 bytes".
  return bytes % kMiB == 0 && bytes != 0 ? std::to_string(bytes / kMiB) + " MiB" : plural(bytes, "byte");
}

}  // namespace

std::string describeAddress(Word address, const ProgramSymbols& symbols) { return symbols.describe(address); }

std::optional<program::RunEnding> endingOf(const Engine& engine) {
  if (!engine.ended()) return std::nullopt;
  // A run that has ended without halting counts as faulted, hence the negated flag.
  return program::endingAt(engine.state().pc, !engine.halted(), engine.fault());
}

Word currentAddress(const Engine& engine) {
  const auto ending = endingOf(engine);
  return ending ? ending->at : engine.state().pc;
}

std::string wordText(Word address, Word value, const ProgramSymbols& symbols) {
  switch (program::kindOf(symbols.notes(), address, value)) {
    case program::WordKind::Instruction: return program::instructionText(symbols.notes(), value);
    // Nothing settles what an unknown word is, so it is read as an instruction and also gets the
    // character note for its value.
    case program::WordKind::Unknown: return program::instructionText(symbols.notes(), value) + tools::characterNote(value);
    default: return program::besideValue(symbols.notes(), address, value);
  }
}

std::string watchedName(const Watchpoint& w, const ProgramSymbols& symbols) {
  if (w.kind == WatchKind::Acc) return "acc";
  if (w.kind == WatchKind::Sp) return "sp";
  std::string text = "[";  // (piece by piece: g++ 12 -O3 sees a false overlap in "[" + string)
  text += tools::threeDigits(w.address);
  text += ']';
  const std::string label = symbols.labelAt(w.address);
  // Without a label the name is just the bracketed address, with no blank after it.
  if (!label.empty()) text += " " + label;
  return text;
}

std::string stopLine(const Engine& engine, const Stop& stop, const ProgramSymbols& symbols,
                     std::string_view plain) {
  const MachineState& m = engine.state();
  // An ended run is shown at the instruction that ended it.
  const Word at = currentAddress(engine);
  std::string line = "step " + std::to_string(engine.step()) + " at " + describeAddress(at, symbols) + ": " +
                     instructionAt(m, at, symbols) + "; acc=" + std::to_string(m.acc) + " sp=" + std::to_string(m.sp) + "; ";
  switch (stop.kind) {
    case StopKind::Start: line += "start"; break;
    case StopKind::Stepped: line += plain; break;
    case StopKind::Breakpoint:
      line += "breakpoint " + std::to_string(stop.point);
      // The stop can carry an error from the breakpoint's condition; showing it keeps the stop
      // from passing for a condition that held.
      if (!stop.conditionError.empty()) line += " (its condition: " + stop.conditionError + ")";
      break;
    case StopKind::Watchpoint: {
      line += "watchpoint " + std::to_string(stop.point);
      // The stop holds only the watchpoint's number, so its name is looked up in the engine's
      // list. A full ending reads "watchpoint 3 [016] total 5 -> 6"; if the number is not found,
      // the name is left out and the values still follow.
      for (const Watchpoint& w : engine.watchpoints())
        if (w.id == stop.point) (line += ' ') += watchedName(w, symbols);
      (((line += ' ') += std::to_string(stop.oldValue)) += " -> ") += std::to_string(stop.newValue);
      break;
    }
    case StopKind::Returned: line += "returned"; break;
    case StopKind::ConsoleAhead: line += stop.reads ? "console read next" : "console write next"; break;
    case StopKind::Halted: line += "halted"; break;
    case StopKind::Faulted:
      line += "fault: " + std::string(faultName(engine.fault())) + " line " + std::to_string(engine.lastAddress());
      break;
    case StopKind::WaitingForInput: line += "waiting for input"; break;
    case StopKind::Interrupted: line += "interrupted"; break;
    case StopKind::RunLimit: line += "the run's step limit"; break;
    case StopKind::OutputLimit:
      line += "the program's output has reached the " + sizeText(engine.keptLimit()) +
              " the debugger keeps (go back, or 'run' to start again)";
      break;
    case StopKind::InputLimit:
      line += "the program's input has reached the " + sizeText(engine.keptLimit()) +
              " the debugger keeps (go back, or 'run' to start again)";
      break;
    // Step 0 is the real start of the run; at a higher number it is the record that goes back no
    // further.
    case StopKind::OldestStep: line += engine.step() == 0 ? "at the start" : "at the oldest recorded step"; break;
    case StopKind::Ended:
      line += engine.halted() ? "halted already ('run' starts again)" : "faulted already ('run' starts again)";
      break;
    case StopKind::Check: {
      // The finding, which names the step and place itself, without them.
      const analysis::RunChecker* checker = engine.checker();
      // Both tests guard the call of back() below, which is undefined on an empty list.
      if (checker == nullptr || checker->findings().empty()) {
        line += "check";
        break;
      }
      // The newest finding is taken as the one that caused this stop.
      const analysis::Finding& f = checker->findings().back();
      line += "check " + std::string(analysis::checkName(f.check)) + ": " + f.why;
      break;
    }
  }
  return line;
}

std::string memoryRow(const MachineState& state, Word address, const ProgramSymbols& symbols) {
  // Unlike instructionAt, this does not test the range: the caller must pass an address inside
  // memory.
  const Word value = state.memory[static_cast<std::size_t>(address)];
  std::string label = symbols.labelAt(address);
  std::string row = tools::threeDigits(address) + "  ";
  row += label;
  // The test keeps the unsigned subtraction from wrapping. A label of 12 characters or more is not
  // cut but pushes the rest of the row to the right.
  if (label.size() < 12) row.append(12 - label.size(), ' ');
  std::string number = std::to_string(value);
  // Numbers are set flush right in 11 columns, room for a sign and ten digits: -5 gets nine blanks
  // before it.
  if (number.size() < 11) row.append(11 - number.size(), ' ');
  row += number;
  if (const std::string text = wordText(address, value, symbols); !text.empty()) row += "  " + text;
  return row;
}

std::string registersText(Engine& engine, const ProgramSymbols& symbols) {
  const MachineState& m = engine.state();
  std::string text = "pc   " + describeAddress(m.pc, symbols) + "\n";
  text += "acc  " + std::to_string(m.acc) + "\n";
  text += "sp   " + std::to_string(m.sp) + "\n";
  text += "step " + std::to_string(engine.step()) + " (back to step " + std::to_string(engine.oldestStep()) + ")\n";
  text += "char " + std::to_string(engine.charCell()) + tools::characterNote(engine.charCell()) + "\n";
  // This line stays open until the line feed before "output", so that the notes on end and failure
  // can join it.
  text += "input " + plural(engine.inputPosition(), "byte") + " read";
  if (engine.inputAtEnd()) text += ", at its end";
  if (engine.inputFailed()) text += ", failed";
  text += "\noutput " + plural(engine.outputLength(), "byte") + "\n";
  // pc stays as the machine leaves it, one past the word that ended the run.
  if (const auto ending = endingOf(engine)) text += "stopped at " + program::endingText(symbols.notes(), *ending) + "\n";
  return text;
}

std::string stackText(const MachineState& state, const ProgramSymbols& symbols) {
  // Tested before the range, so that an empty stack gets its own answer and not the one for a
  // stray sp.
  if (state.sp == kEmptyStack) return "the stack is empty\n";
  if (!inMemory(state.sp)) return "sp is " + std::to_string(state.sp) + ", outside the stack\n";
  // Each word from the top down; a word that is the address of a Call is
  // most likely the return address that Call pushed.
  std::string text;
  // The top is at sp and older words lie at higher addresses, up to the end of memory.
  for (Word a = state.sp; a < kMemorySize; ++a) {
    const Word value = state.memory[static_cast<std::size_t>(a)];
    std::string number = std::to_string(value);
    if (number.size() < 11) number.insert(0, 11 - number.size(), ' ');
    text += tools::threeDigits(a) + "  " + number;
    // A stack word can hold any number, so it must be tested before it serves as an index. Plain
    // data that happens to equal the address of a Call is labelled the same way.
    if (inMemory(value) && opcodeOf(state.memory[static_cast<std::size_t>(value)]) == static_cast<Word>(Opcode::Call))
      text += "  return address: " + symbols.describe(value);
    else if (program::kindOf(symbols.notes(), a, value) != program::WordKind::Unknown)
      text += "  " + wordText(a, value, symbols);  // the stack has grown over the program
    text += "\n";
  }
  return text;
}

std::string pointsText(const Engine& engine, const ProgramSymbols& symbols) {
  std::string text;
  // In the order of their numbers.
  const auto& bs = engine.breakpoints();
  const auto& ws = engine.watchpoints();
  std::size_t b = 0;
  std::size_t w = 0;
  // Merges the two lists, which works only if each is already sorted by number: breakpoints 1 and
  // 4 with watchpoints 2 and 3 come out as 1, 2, 3, 4.
  while (b < bs.size() || w < ws.size()) {
    // Once the watchpoints are used up, the loop condition ensures that a breakpoint is left, so
    // bs[b] is valid.
    if (w == ws.size() || (b < bs.size() && bs[b].id < ws[w].id)) {
      const Breakpoint& p = bs[b++];
      text += std::to_string(p.id) + "  breakpoint at " + describeAddress(p.address, symbols);
      if (p.condition) text += " if " + p.condition->text();
      text += ", hit " + plural(p.hits, "time") + "\n";
    } else {
      const Watchpoint& p = ws[w++];
      text += std::to_string(p.id) + "  watchpoint on " + watchedName(p, symbols) + ", hit " + plural(p.hits, "time") + "\n";
    }
  }
  if (text.empty()) text = "no breakpoints or watchpoints\n";
  return text;
}

}  // namespace decmach::debugger
