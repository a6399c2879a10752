/*
 * Translates between instruction words and their text through the machine's opcode and service
 * tables. Names are found by a linear scan that ignores case; words go the other way through
 * describeWord, which statementFor uses only when the word can be written as an instruction.
 */
#include "assembler/instruction_text.h"

#include "streams/characters.h"

namespace decmach::tools {

const OpcodeInfo* findMnemonic(std::string_view name) {
  for (const OpcodeInfo& op : kOpcodes)
    if (sameIgnoringCase(op.name, name)) return &op;
  return nullptr;
}

const ServiceInfo* findServiceName(std::string_view name) {
  for (const ServiceInfo& s : kServices)
    if (sameIgnoringCase(s.name, name)) return &s;
  return nullptr;
}

std::string describeWord(Word w) {
  const OpcodeInfo* info = findOpcode(opcodeOf(w));
  if (info == nullptr) return "invalid";
  const Word operand = operandOf(w);
  std::string text(info->name);
  if (info->opcode == Opcode::Call) {
    // A Call whose operand is not a service goes on below and shows the number.
    if (const auto service = serviceOf(operand)) {
      text += ' ';
      text += infoOf(*service).name;
      return text;
    }
  }
  // An operand that the instruction ignores is shown only when it is not 0.
  if (info->operand != OperandKind::None || operand != 0) {
    text += ' ';
    text += std::to_string(operand);
  }
  return text;
}

std::string characterNote(Word w) {
  // Tests the whole word, not its low byte: 65 gives 'A', 321 gives nothing.
  if (w < 32 || w >= 127) return "";
  return std::string("  '") + static_cast<char>(w) + "'";
}

std::string statementFor(Word w) {
  if (isInstructionWord(w)) return describeWord(w);
  return "word " + std::to_string(w);
}

}  // namespace decmach::tools
