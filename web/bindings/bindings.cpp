// The WebAssembly module's interface: what the page's worker calls. Plain
// values cross the boundary; memory and output are handed out as views.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>

#include "assembler/assembler.h"
#include "machine/opcode_table.h"
#include "debugger/program_symbols.h"
#include "web/core/page_program.h"
#include "web/core/playground.h"

namespace decmach::web {
namespace {

using emscripten::val;

val diagnostics(const std::vector<tools::Diagnostic>& list) {
  val result = val::array();
  for (const tools::Diagnostic& d : list) {
    val e = val::object();
    e.set("line", static_cast<double>(d.line));
    e.set("column", static_cast<double>(d.column));
    e.set("endColumn", static_cast<double>(d.endColumn));
    e.set("message", d.message);
    result.call<void>("push", e);
  }
  return result;
}

class Machine {
 public:
  // Assembles the source and, when it assembles and `load` is set, makes it
  // the program. {ok, errors and warnings: [{line, column, endColumn,
  // message}], symbols: [{name, address, line}], lines: the source line of
  // each word (0 for none), programText (with the notes)}
  val assemble(const std::string& source, bool load) {
    const AssembledSource assembled = assembleSource(source, "program.s");
    const tools::Assembly& a = assembled.assembly;
    val result = val::object();
    result.set("ok", a.ok());
    result.set("errors", diagnostics(a.errors));
    result.set("warnings", diagnostics(a.warnings));
    if (!a.ok()) return result;
    val symbols = val::array();
    for (const tools::Symbol& s : a.symbols) {
      val e = val::object();
      e.set("name", s.name);
      e.set("address", s.address);
      e.set("line", static_cast<double>(s.line));
      symbols.call<void>("push", e);
    }
    result.set("symbols", symbols);
    val lines = val::array();
    for (const std::size_t line : assembled.lineOfWord) lines.call<void>("push", static_cast<double>(line));
    result.set("lines", lines);
    result.set("programText", assembled.programText);
    if (load) {
      playground_.load(a.memory);
      notes_ = tools::debugInfoOf(a, "program.s");
      if (checks_) playground_.setChecks(true, notes_);
    }
    return result;
  }

  // Loads a program text as decmach does and makes it the program.
  // {ok, message (the loader's, when it refused the text), listing}
  val loadProgramText(const std::string& text) {
    const OpenedProgramText opened = openProgramText(text);
    val result = val::object();
    result.set("ok", opened.ok);
    result.set("message", opened.message);
    if (!opened.ok) return result;
    result.set("listing", opened.listing);
    playground_.load(opened.memory);
    notes_ = opened.notes;
    if (checks_) playground_.setChecks(true, notes_);
    return result;
  }

  int run(double budget) { return static_cast<int>(playground_.run(static_cast<std::uint64_t>(budget))); }
  int step() { return static_cast<int>(playground_.step()); }
  // 0 step over, 1 step out, 2 run to `address`; run() then goes on with it.
  void startMotion(int motion, int address) {
    playground_.startMotion(static_cast<Playground::Motion>(motion), address);
  }
  bool reachedGoal() const { return playground_.reachedGoal(); }
  void stopMotion() { playground_.stopMotion(); }
  // [{address, value, returnAddress}] from sp to the last word.
  val stack() const {
    val result = val::array();
    for (const StackEntry& e : stackOf(playground_.state())) {
      val entry = val::object();
      entry.set("address", e.address);
      entry.set("value", e.value);
      entry.set("returnAddress", e.returnAddress);
      result.call<void>("push", entry);
    }
    return result;
  }
  bool back() { return playground_.back(); }
  // The addresses the last step changed, as an array.
  val changedByLastStep() {
    val result = val::array();
    for (const Word a : playground_.changedByLastStep()) result.call<void>("push", a);
    return result;
  }
  void reset() { playground_.reset(); }
  int lastStop() const { return static_cast<int>(playground_.lastStop()); }

  void sendInput(const std::string& bytes) { playground_.sendInput(bytes); }
  void endInput() { playground_.endInput(); }
  void reopenInput() { playground_.reopenInput(); }
  void replaceInput(const std::string& bytes) { playground_.replaceInput(bytes); }
  bool inputEnded() const { return playground_.inputEnded(); }
  double inputSize() const { return static_cast<double>(playground_.inputSent().size()); }
  double inputTaken() const { return static_cast<double>(playground_.inputTaken()); }

  void setBreakpoint(int address, bool on) { playground_.setBreakpoint(address, on); }
  void clearBreakpoints() { playground_.clearBreakpoints(); }

  int acc() const { return playground_.state().acc; }
  int pc() const { return playground_.state().pc; }
  int sp() const { return playground_.state().sp; }
  double steps() const { return static_cast<double>(playground_.steps()); }
  // A view of the 900 words; valid until the module's memory grows.
  val memory() const {
    return val(emscripten::typed_memory_view(playground_.state().memory.size(),
                                             playground_.state().memory.data()));
  }
  double outputSize() const { return static_cast<double>(playground_.output().size()); }
  // A view of the output bytes from `from` on.
  val output(double from) const {
    const std::string_view text = playground_.output();
    const auto start = std::min(text.size(), static_cast<std::size_t>(from));
    return val(emscripten::typed_memory_view(text.size() - start,
                                             reinterpret_cast<const unsigned char*>(text.data()) + start));
  }
  // "Divide By Zero at address 2 (line 3)" for the run that ended; empty
  // while it has not.
  std::string endingText() const {
    const auto ending = playground_.ending();
    return ending ? endingStatus(notes_, *ending) : std::string();
  }
  // "address 5 (line 6)": where the run ended; empty while it has not.
  std::string endingPlace() const {
    const auto ending = playground_.ending();
    return ending ? web::endingPlace(notes_, *ending) : std::string();
  }
  // The word the page marks: the one that halted or faulted, else pc.
  int at() const { return playground_.currentAddress(); }
  // The note that ReadString is about to throw away a line sent, or ''.
  std::string readStringNote() const { return playground_.readStringNote(); }
  // Time travel: the furthest step recorded, going to a step, the step
  // that wrote output byte `byte` (from 1; -1 for none), why acc (address
  // -1) or a word holds its value (the debugger's tree, as text), and the
  // timeline's marks {output: [steps], input: [steps]}.
  double furthestStep() const { return static_cast<double>(playground_.furthestStep()); }
  void gotoStep(double step) { playground_.gotoStep(static_cast<std::uint64_t>(step)); }
  double stepWritingOutput(double byte) {
    const auto step = playground_.stepWritingOutput(static_cast<std::uint64_t>(byte));
    return step ? static_cast<double>(*step) : -1;
  }
  std::string why(int address, int depth) {
    const debugger::Place place = address < 0 ? debugger::Place{debugger::WatchKind::Acc, 0}
                                              : debugger::Place{debugger::WatchKind::Word, address};
    return playground_.why(place, depth, debugger::ProgramSymbols(notes_));
  }
  val consoleMarks(int most) {
    val result = val::object();
    for (const bool output : {true, false}) {
      val steps = val::array();
      for (const std::uint64_t s : playground_.consoleMarks(output, static_cast<std::size_t>(most)))
        steps.call<void>("push", static_cast<double>(s));
      result.set(output ? "output" : "input", steps);
    }
    return result;
  }
  // A word as the grid shows it, by the kind of statement that placed it.
  std::string describeAt(int address, int word) const { return describeForGrid(notes_, address, word); }

  // The run-time checks on or off; a run that one stops reports Breakpoint
  // with checkText() set to its finding.
  void setChecks(bool on) {
    checks_ = on;
    playground_.setChecks(on, notes_);
  }
  std::string checkText() const { return playground_.checkText(); }
  // How often each word has run up to the step the run is at (the heat map).
  val counts() const {
    const std::vector<std::uint64_t> counts = playground_.countsSoFar();
    val result = val::array();
    for (const std::uint64_t c : counts) result.call<void>("push", static_cast<double>(c));
    return result;
  }

 private:
  Playground playground_;
  tools::DebugInfo notes_;  // of the loaded program
  bool checks_ = false;
};

// The names the editor highlights, {mnemonics, services, addressing}; the
// last are the opcodes whose operand is an address, which the grid may show
// by its label.
val names() {
  val result = val::object();
  val mnemonics = val::array();
  val addressing = val::array();
  for (const OpcodeInfo& op : kOpcodes) {
    mnemonics.call<void>("push", std::string(op.name));
    if (op.operand == OperandKind::Address || op.operand == OperandKind::Target)
      addressing.call<void>("push", std::string(op.name));
  }
  result.set("mnemonics", mnemonics);
  result.set("addressing", addressing);
  val services = val::array();
  for (const ServiceInfo& s : kServices) services.call<void>("push", std::string(s.name));
  result.set("services", services);
  return result;
}

}  // namespace
}  // namespace decmach::web

EMSCRIPTEN_BINDINGS(decmach_playground) {
  using decmach::web::Machine;
  emscripten::class_<Machine>("Machine")
      .constructor<>()
      .function("assemble", &Machine::assemble)
      .function("loadProgramText", &Machine::loadProgramText)
      .function("run", &Machine::run)
      .function("step", &Machine::step)
      .function("startMotion", &Machine::startMotion)
      .function("reachedGoal", &Machine::reachedGoal)
      .function("stopMotion", &Machine::stopMotion)
      .function("stack", &Machine::stack)
      .function("reopenInput", &Machine::reopenInput)
      .function("back", &Machine::back)
      .function("changedByLastStep", &Machine::changedByLastStep)
      .function("reset", &Machine::reset)
      .function("lastStop", &Machine::lastStop)
      .function("sendInput", &Machine::sendInput)
      .function("endInput", &Machine::endInput)
      .function("replaceInput", &Machine::replaceInput)
      .function("inputEnded", &Machine::inputEnded)
      .function("inputSize", &Machine::inputSize)
      .function("inputTaken", &Machine::inputTaken)
      .function("setBreakpoint", &Machine::setBreakpoint)
      .function("clearBreakpoints", &Machine::clearBreakpoints)
      .function("acc", &Machine::acc)
      .function("pc", &Machine::pc)
      .function("sp", &Machine::sp)
      .function("steps", &Machine::steps)
      .function("memory", &Machine::memory)
      .function("outputSize", &Machine::outputSize)
      .function("output", &Machine::output)
      .function("endingText", &Machine::endingText)
      .function("at", &Machine::at)
      .function("endingPlace", &Machine::endingPlace)
      .function("readStringNote", &Machine::readStringNote)
      .function("describeAt", &Machine::describeAt)
      .function("furthestStep", &Machine::furthestStep)
      .function("gotoStep", &Machine::gotoStep)
      .function("stepWritingOutput", &Machine::stepWritingOutput)
      .function("why", &Machine::why)
      .function("consoleMarks", &Machine::consoleMarks)
      .function("setChecks", &Machine::setChecks)
      .function("checkText", &Machine::checkText)
      .function("counts", &Machine::counts);
  emscripten::function("names", &decmach::web::names);
}
