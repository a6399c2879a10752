// Hover: what a mnemonic does (the opcode table's effect), what a service
// does, where a label stands and what it holds.
#include <string>

#include "assembler/instruction_text.h"
#include "assembler/program_text.h"
#include "servers/lsp/features.h"

namespace decmach::servers {

namespace {

// The switch has no default; the return after it covers a value outside the listed kinds.
std::string_view operandText(OperandKind kind) {
  switch (kind) {
    case OperandKind::None: return "no operand";
    case OperandKind::Address: return "operand: an address a";
    case OperandKind::Immediate: return "operand: a number n, 0..999";
    case OperandKind::Target: return "operand: an address a to continue at";
  }
  return "";
}

// Directives are matched whatever their case, so "ORG" finds the org text. Whatever is neither org
// nor word gets the string text, so call this for directive tokens alone.
std::string directiveText(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "org") return "**org** A: the next word goes to address A";
  if (lower == "word") return "**word** V: one word holding V, a number or a label's address";
  return "**string** \"text\": one word per byte of the text, then a 0 word";
}

// The result is markdown: the blank line sets the effect apart from the heading as its own
// paragraph.
std::string mnemonicText(const OpcodeInfo& op) {
  return "**" + std::string(op.name) + "** (opcode " + std::to_string(static_cast<Word>(op.opcode)) + ", " +
         std::string(operandText(op.operand)) + ")\n\n" + std::string(op.effect);
}

std::string serviceText(const ServiceInfo& s) {
  return "**" + std::string(s.name) + "** (service, Call " + std::to_string(static_cast<Word>(s.service)) +
         ")\n\n" + std::string(s.effect);
}

// An unplaced label returns early with its bare address, because no value in memory can be shown
// for it. A placed one gets its address, its value and, where there is one, a reading of that
// value.
std::string labelText(const LabelInfo& label) {
  std::string text = "**" + label.name + "** (label) at address ";
  if (!label.placed) return text + std::to_string(label.address) + ", past the memory";
  text += tools::threeDigits(label.address) + "\n\nvalue " + std::to_string(label.value);
  // A number on data may happen to look like an instruction, so onData rules that reading out and
  // leaves the character note. A word shown as an instruction gets no character note.
  if (tools::isInstructionWord(label.value) && !label.onData)
    text += ": `" + tools::describeWord(label.value) + "`";
  else if (const std::string c = tools::characterNote(label.value); !c.empty())
    text += ", the character" + c;
  return text;
}

}  // namespace

// Finds the token under the cursor and picks the text by its role. Null is the answer both when no
// token is there and when the chosen text stays empty; the range sent back is the whole token's,
// not the cursor's.
json hover(const Document& document, const json& params) {
  const Position at = document.bytePosition(objectField(params, "position"));
  const IndexedToken* token = document.index().tokenAt(at.line, at.character);
  if (token == nullptr) return nullptr;
  std::string text;
  switch (token->role) {
    // The opcode and service pointers are dereferenced unchecked: the index has to set them for
    // tokens of these two roles.
    case TokenRole::Mnemonic: text = mnemonicText(*token->opcode); break;
    case TokenRole::Service: text = serviceText(*token->service); break;
    case TokenRole::Directive: text = directiveText(token->text); break;
    case TokenRole::LabelDefinition:
    case TokenRole::LabelUse:
      // A use of a label that findLabel does not know leaves text empty, so the hover is null.
      if (const LabelInfo* label = document.index().findLabel(token->text)) text = labelText(*label);
      break;
    default: break;
  }
  if (text.empty()) return nullptr;
  return {{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", document.range(token->span)}};
}

}  // namespace decmach::servers
