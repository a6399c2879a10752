/*
 * Chooses how a word of memory is shown from two things: the statement that placed its address,
 * found in the notes, and the value there now. kindOf makes the choice, viewOf turns it into text,
 * and besideValue cuts that text down for rows that show the number already. instructionText works
 * from the word alone and adds the label of its operand.
 */
#include "program/word_kinds.h"

#include "assembler/instruction_text.h"
#include "program/address_names.h"

namespace decmach::program {

WordKind kindOf(const tools::DebugInfo& notes, Word address, Word value) {
  switch (notes.placeOf(address).kind) {
    case tools::Placement::Nothing: return WordKind::Unknown;
    case tools::Placement::Data: return WordKind::Number;
    case tools::Placement::String: return WordKind::Character;
    case tools::Placement::Code: break;
  }
  // The value decides here, not the notes: a code word overwritten during the run with opcode 0
  // shows as a Halt, and the reverse.
  return opcodeOf(value) == 0 ? WordKind::Halt : WordKind::Instruction;
}

std::string instructionText(const tools::DebugInfo& notes, Word word) {
  std::string text = tools::describeWord(word);
  const OpcodeInfo* info = tools::isInstructionWord(word) ? findOpcode(opcodeOf(word)) : nullptr;
  // Other operands are plain numbers, so a label with the same value would mislead.
  if (info == nullptr || (info->operand != OperandKind::Address && info->operand != OperandKind::Target))
    return text;
  const Word operand = operandOf(word);
  if (!inMemory(operand)) return text;
  const std::string label = labelOf(notes, operand);
  if (!label.empty()) text += " (" + label + ")";
  return text;
}

std::string characterText(Word value) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Keeps the low byte, which undoes sign extension: -23 becomes 233 and shows as '\xe9'.
  const auto byte = static_cast<unsigned char>(value);
  switch (byte) {
    case '\n': return "'\\n'";
    case '\t': return "'\\t'";
    case '\\': return "'\\\\'";
    case '\'': return "'\\''";
    case 0: return "'\\0'";
    default: break;
  }
  if (byte >= 32 && byte < 127) return std::string("'") + static_cast<char>(byte) + "'";
  return std::string("'\\x") + kHex[byte >> 4] + kHex[byte & 15] + "'";
}

WordView viewOf(const tools::DebugInfo& notes, Word address, Word value) {
  const WordKind kind = kindOf(notes, address, value);
  switch (kind) {
    case WordKind::Number: return {kind, std::to_string(value)};
    case WordKind::Character:
      // A byte as a string stores it (sign-extended); any other number as itself.
      if (value < -128 || value > 255) return {kind, std::to_string(value)};
      return {kind, characterText(value) + ' ' + std::to_string(value)};
    case WordKind::Halt: return {kind, "Halt"};
    case WordKind::Instruction: return {kind, tools::describeWord(value)};
    case WordKind::Unknown: break;
  }
  return {kind, tools::describeWord(value) + tools::characterNote(value)};
}

std::string besideValue(const tools::DebugInfo& notes, Word address, Word value) {
  WordView view = viewOf(notes, address, value);
  if (view.kind == WordKind::Number) return "";
  // Outside -128..255 the value is no byte, and the column shows the number already.
  if (view.kind == WordKind::Character) return value < -128 || value > 255 ? "" : characterText(value);
  return std::move(view.text);
}

}  // namespace decmach::program
