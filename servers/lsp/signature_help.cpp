// Signature help: while the operand of a statement is typed, what it may be.
#include "assembler/instruction_text.h"
#include "servers/lsp/features.h"
#include "streams/characters.h"

namespace decmach::servers {

namespace {

// The client looks for the parameter's text inside the label to highlight it, so parameter must
// occur in label as written, like "A" in "org A".
struct Signature {
  std::string label;
  std::string parameter;  // empty: no operand
  std::string parameterText;
  std::string documentation;
};

// The operand's kind selects the parameter and its description; name and effect come from the
// opcode table.
Signature instructionSignature(const OpcodeInfo& op) {
  Signature s{std::string(op.name), "", "", std::string(op.effect)};
  switch (op.operand) {
    case OperandKind::None:
      s.parameter = "[a]";
      s.parameterText = "no operand is needed (one given is ignored)";
      break;
    case OperandKind::Address:
      s.parameter = "a";
      s.parameterText = "an address 0..899: a number, a label or label+N";
      break;
    case OperandKind::Immediate:
      s.parameter = "n";
      s.parameterText = "a value 0..999: a number, a character 'c' or a label's address";
      break;
    case OperandKind::Target:
      s.parameter = "a";
      s.parameterText = "the address to continue at 0..899: a label, label+N or a number";
      break;
  }
  // Overrides the text chosen by kind, since a call also accepts a service's name.
  if (op.opcode == Opcode::Call) {
    s.parameter = "a";
    s.parameterText = "a subroutine's address (a label) or a service: PrintNumber, PrintString, ReadNumber, ReadString";
  }
  // Appended after the override, so the label shows the final parameter: the name, a blank, then
  // "a", "n" or "[a]".
  s.label += " " + s.parameter;
  return s;
}

// Expects org, word or string, the names the index marks as directives; whatever is not one of the
// first two gets the text for string.
Signature directiveSignature(std::string_view name) {
  if (sameIgnoringCase(name, "org"))
    return {"org A", "A", "an address 0..899: where the next word goes", "The next word goes to address A."};
  if (sameIgnoringCase(name, "word"))
    return {"word V", "V", "a value that fits in a word: a number, a character or a label's address, with + and -",
            "One word holding V."};
  return {"string \"text\"", "\"text\"", "a quoted text with the escapes \\n \\t \\\\ \\\" \\' \\0 \\xHH",
          "One word per byte of the text, then a 0 word."};
}

}  // namespace

json signatureHelp(const Document& document, const json& params) {
  const Position at = document.bytePosition(objectField(params, "position"));
  const SourceIndex& index = document.index();
  for (const IndexedToken& t : index.tokens) {
    // Looks for the statement's head on the cursor's line, with the cursor beyond its end. For a
    // head in bytes 4 to 8, column 8 still counts as typing the name and gives no help; column 9
    // does.
    if (t.span.line != at.line || !t.head || at.character <= t.span.end) continue;
    if (t.role != TokenRole::Mnemonic && t.role != TokenRole::Directive) return nullptr;
    // No help inside a comment; with the cursor right before the ';' it is still given.
    for (const Span& c : index.comments)
      if (c.line == at.line && c.begin < at.character) return nullptr;
    // Past the role check, a token without an opcode is a directive.
    const Signature s = t.opcode != nullptr ? instructionSignature(*t.opcode) : directiveSignature(t.text);
    // There is one signature with one parameter, so both active indexes are 0.
    return {{"signatures",
             {{{"label", s.label},
               {"documentation", s.documentation},
               {"parameters", {{{"label", s.parameter}, {"documentation", s.parameterText}}}}}}},
            {"activeSignature", 0},
            {"activeParameter", 0}};
  }
  // Reached when the line has no statement or the cursor is not yet past its head.
  return nullptr;
}

}  // namespace decmach::servers
