// Completion: mnemonics and directives where a statement starts; labels, and
// for Call the services, where an operand goes.
#include "servers/lsp/features.h"

namespace decmach::servers {

namespace {

// CompletionItemKind values of the protocol.
constexpr int kKindFunction = 3;
constexpr int kKindKeyword = 14;
constexpr int kKindConstant = 21;
constexpr int kKindVariable = 6;

// An empty documentation leaves the field out instead of sending an empty string; label items rely
// on this default.
json item(std::string_view label, int kind, std::string detail, std::string_view documentation = {}) {
  json i = {{"label", label}, {"kind", kind}, {"detail", std::move(detail)}};
  if (!documentation.empty()) i["documentation"] = documentation;
  return i;
}

// Offers the document's labels in index order. The address joins the detail when the label is
// placed, so an unplaced one reads just "label".
void addLabels(const Document& document, json& items) {
  for (const LabelInfo& label : document.index().labels) {
    std::string detail = "label";
    if (label.placed) detail += " at " + std::to_string(label.address);
    items.push_back(item(label.name, label.onData ? kKindVariable : kKindFunction, detail));
  }
}

}  // namespace

// Turns the cursor into a byte column, has completionContext classify the slot there, and fills
// the list for that slot. A slot that is neither Head nor Operand yields an empty array, not null.
json completion(const Document& document, const json& params) {
  const Position at = document.bytePosition(objectField(params, "position"));
  std::string_view line = document.lines().line(at.line);
  std::size_t column = at.character;
  // Line and column must shift together, or the context would be taken three bytes off. Byte
  // column 7 becomes 4, and a column inside the mark becomes 0.
  if (at.line == 0 && line.starts_with("\xEF\xBB\xBF")) {  // a byte order mark is no part of the statement
    line.remove_prefix(3);
    column = column >= 3 ? column - 3 : 0;
  }
  const CompletionContext context = completionContext(line, column);
  json items = json::array();
  if (context.slot == Slot::Head) {
    for (const OpcodeInfo& op : kOpcodes)
      items.push_back(item(op.name, kKindKeyword, "instruction " + std::to_string(static_cast<Word>(op.opcode)),
                           op.effect));
    items.push_back(item("org", kKindKeyword, "directive", "org A: the next word goes to address A"));
    items.push_back(item("word", kKindKeyword, "directive", "word V: one word holding V"));
    items.push_back(item("string", kKindKeyword, "directive", "string \"text\": the text's bytes, then 0"));
  } else if (context.slot == Slot::Operand) {
    // The opcode may be null here, as the operand can belong to a word directive, hence the test
    // before each use. Services are pushed ahead of the labels.
    if (context.opcode != nullptr && context.opcode->opcode == Opcode::Call)
      for (const ServiceInfo& s : kServices)
        items.push_back(item(s.name, kKindConstant, "service " + std::to_string(static_cast<Word>(s.service)),
                             s.effect));
    const bool takesOperand =
        context.wordDirective || (context.opcode != nullptr && context.opcode->operand != OperandKind::None);
    if (takesOperand) addLabels(document, items);
  }
  return items;
}

}  // namespace decmach::servers
