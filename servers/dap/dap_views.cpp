// What the debug adapter shows of the machine: the stack frames (the
// subroutine calls on the stack), the registers, the stack, the labels and
// memory as variables.
#include <filesystem>

#include "assembler/instruction_text.h"
#include "assembler/program_text.h"
#include "program/run_ending.h"
#include "program/word_kinds.h"
#include "servers/dap/dap_server.h"

namespace decmach::servers {

namespace {

// Calls whose operand serviceOf recognises do not count. stackFrames and stackVariables use this
// test to tell which words on the stack point back at a call.
bool isSubroutineCall(Word word) {
  return opcodeOf(word) == static_cast<Word>(Opcode::Call) && !serviceOf(operandOf(word));
}

// The protocol takes a reference of 0 to mean that the variable has no children to expand.
json variable(std::string name, std::string value, int reference = 0) {
  return {{"name", std::move(name)}, {"value", std::move(value)}, {"variablesReference", reference}};
}

}  // namespace

std::string DapServer::addressText(Word address) const {
  std::string text = tools::threeDigits(address);
  const std::string label = program_->symbols.labelAt(address);
  if (!label.empty()) text += " (" + label + ")";
  return text;
}

// With notes, the placement recorded for the address decides, whatever the word now holds; without
// them, the word's current value does.
bool DapServer::holdsCode(Word address) const {
  const tools::Placement kind = program_->notes.placeOf(address).kind;
  // Without notes a word is taken for code when it can be one.
  if (!program_->notes.hasLines()) return tools::isInstructionWord(engine_->state().memory[static_cast<std::size_t>(address)]);
  return kind == tools::Placement::Code;
}

std::string DapServer::wordText(Word value, bool code) const {
  std::string text = std::to_string(value);
  if (code && tools::isInstructionWord(value)) text += "  " + tools::describeWord(value);
  text += tools::characterNote(value);
  return text;
}

// The placement in the notes comes first. Only a word of unknown kind falls back to wordText, with
// holdsCode deciding whether to add the instruction.
std::string DapServer::memoryWordText(Word address, Word value) const {
  if (program::kindOf(program_->notes, address, value) == program::WordKind::Unknown)
    return wordText(value, holdsCode(address));
  std::string text = std::to_string(value);
  if (const std::string beside = program::besideValue(program_->notes, address, value); !beside.empty())
    text += "  " + beside;
  return text;
}

json DapServer::sourceOf(Word address) const {
  if (!program_->notes.hasLines()) {
    if (!inMemory(address)) return nullptr;
    return {{"name", program_->name + " (words)"}, {"sourceReference", kWordsReference}};
  }
  const std::optional<debugger::SourcePosition> at = program_->symbols.positionOf(address);
  if (!at) return nullptr;
  // The map runs from the client's path to the notes' file name, so this searches it backwards and
  // the first match wins. With no match the reply has a name but no path for the client to open.
  for (const auto& [path, noted] : program_->fileByPath)
    if (noted == at->file)
      return {{"name", std::filesystem::path(path).filename().string()}, {"path", path}};
  return {{"name", at->file}};
}

json DapServer::stackFrames() const {
  const MachineState& m = engine_->state();
  json frames = json::array();
  auto frame = [&](Word address, std::size_t id) {
    const std::string label = program_->symbols.labelAt(address);
    json f = {{"id", id},
              {"name", label.empty() ? tools::threeDigits(address) : label},
              {"line", 0},
              {"column", 0},
              {"instructionPointerReference", std::to_string(address)}};
    if (json source = sourceOf(address); !source.is_null()) {
      f["source"] = std::move(source);
      f["line"] = program_->notes.hasLines() ? line(program_->symbols.positionOf(address)->line)
                                             : line(static_cast<std::size_t>(address) + 1);
      f["column"] = linesStartAt1_ ? 1 : 0;
    }
    frames.push_back(std::move(f));
  };
  // A run that ended stands at the instruction that ended it.
  frame(engine_->ended() ? program::endingAt(m.pc, !engine_->halted(), engine_->fault()).at : m.pc, 0);
  // Frames are inferred from the stack's values: a word counts when it is the address of a
  // subroutine call. The scan goes up from sp, so the innermost caller comes first, and ids run on
  // from 0, the current frame. An sp outside memory leaves just that frame.
  for (Word a = m.sp; inMemory(a); ++a) {
    const Word back = m.memory[static_cast<std::size_t>(a)];
    if (inMemory(back) && isSubroutineCall(m.memory[static_cast<std::size_t>(back)])) frame(back, frames.size());
  }
  return frames;
}

json DapServer::registerVariables() const {
  const MachineState& m = engine_->state();
  json list = json::array();
  list.push_back(variable("acc", wordText(m.acc)));
  std::string pc = addressText(m.pc);
  // pc may lie outside memory, so the word there is read only after the check.
  if (inMemory(m.pc)) pc += "  " + tools::describeWord(m.memory[static_cast<std::size_t>(m.pc)]);
  list.push_back(variable("pc", pc));
  list.push_back(variable("sp", std::to_string(m.sp) + (m.sp == kEmptyStack ? " (empty)" : "")));
  list.push_back(variable("character", std::to_string(engine_->charCell()) + tools::characterNote(engine_->charCell())));
  list.push_back(variable("step", std::to_string(engine_->step())));
  list.push_back(variable("input taken", std::to_string(engine_->inputPosition()) + " bytes" +
                                             (engine_->inputAtEnd() ? ", at its end" : "")));
  return list;
}

json DapServer::stackVariables() const {
  const MachineState& m = engine_->state();
  json list = json::array();
  for (Word a = m.sp; inMemory(a); ++a) {
    const Word v = m.memory[static_cast<std::size_t>(a)];
    std::string value = wordText(v);
    // The stack holds the address of the call itself, and execution resumes one word later: a 41
    // that points at a call is shown as returning to 42.
    if (inMemory(v) && isSubroutineCall(m.memory[static_cast<std::size_t>(v)]))
      value = std::to_string(v) + "  return to " + addressText(v + 1);
    list.push_back(variable(tools::threeDigits(a), value));
  }
  return list;
}

json DapServer::memoryBlocks() const {
  json list = json::array();
  for (Word first = 0; first < kMemorySize; first += 100) {
    // The reference encodes the block: the one starting at 300 gets 100 + 300 / 100 = 103. The
    // last block is cut at the end of memory, in its name and in its count.
    json block = variable(tools::threeDigits(first) + "-" + tools::threeDigits(std::min(first + 99, kMemorySize - 1)),
                          "", static_cast<int>(100 + first / 100));
    block["indexedVariables"] = std::min<Word>(100, kMemorySize - first);
    list.push_back(std::move(block));
  }
  return list;
}

// The caller must keep the whole range inside memory, since words are read here without a check.
json DapServer::memoryVariables(Word first, Word count) const {
  const MachineState& m = engine_->state();
  json list = json::array();
  for (Word a = first; a < first + count; ++a) {
    std::string name = tools::threeDigits(a);
    if (const std::string* label = labelExactlyAt(program_->notes, a)) name += " " + *label;
    json v = variable(name, memoryWordText(a, m.memory[static_cast<std::size_t>(a)]));
    v["memoryReference"] = std::to_string(a);  // the memory view opens at it
    list.push_back(std::move(v));
  }
  return list;
}

json DapServer::labelVariables() const {
  const MachineState& m = engine_->state();
  json list = json::array();
  for (const tools::Symbol& s : program_->notes.symbols) {
    std::string value = "at " + tools::threeDigits(s.address);
    // A symbol's address may lie outside memory; it is then listed with its address alone.
    if (inMemory(s.address)) value += ": " + memoryWordText(s.address, m.memory[static_cast<std::size_t>(s.address)]);
    list.push_back(variable(s.name, value));
  }
  return list;
}

}  // namespace decmach::servers
