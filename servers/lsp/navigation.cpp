// Labels as names: go to the definition, find the uses, rename all of them.
#include "assembler/instruction_text.h"
#include "servers/jsonrpc/dispatcher.h"
#include "servers/lsp/features.h"

namespace decmach::servers {

namespace {

// The label whose definition or use is at the request's position.
const LabelInfo* labelAt(const Document& document, const json& params, const IndexedToken** token = nullptr) {
  // Turns the client's column into a byte column, because the index keeps its spans in bytes.
  const Position at = document.bytePosition(objectField(params, "position"));
  const IndexedToken* t = document.index().tokenAt(at.line, at.character);
  // A span's end counts as inside it, so with a name in bytes 4 to 8 a cursor at 8, right after
  // the last letter, still finds it. Numbers, mnemonics, services and unknown names end here.
  if (t == nullptr || (t->role != TokenRole::LabelDefinition && t->role != TokenRole::LabelUse)) return nullptr;
  if (token != nullptr) *token = t;
  return document.index().findLabel(t->text);
}

}  // namespace

json definition(const Document& document, const json& params) {
  const LabelInfo* label = labelAt(document, params);
  // A null pointer becomes JSON null, the protocol's answer for nothing found; a cursor on a use
  // or on the definition itself gives the same location.
  if (label == nullptr) return nullptr;
  return document.location(label->definition);
}

json references(const Document& document, const json& params) {
  json locations = json::array();
  const LabelInfo* label = labelAt(document, params);
  if (label == nullptr) return locations;
  if (boolField(objectField(params, "context", false), "includeDeclaration", true))
    locations.push_back(document.location(label->definition));
  for (const Span& use : label->uses) locations.push_back(document.location(use));
  return locations;
}

json documentHighlight(const Document& document, const json& params) {
  constexpr int kRead = 2;
  constexpr int kWrite = 3;  // the definition
  json highlights = json::array();
  const LabelInfo* label = labelAt(document, params);
  if (label == nullptr) return highlights;
  // Unlike in references, the definition is included whatever the request says.
  highlights.push_back({{"range", document.range(label->definition)}, {"kind", kWrite}});
  for (const Span& use : label->uses) highlights.push_back({{"range", document.range(use)}, {"kind", kRead}});
  return highlights;
}

json prepareRename(const Document& document, const json& params) {
  const IndexedToken* token = nullptr;
  // The token is set whenever a label is returned, so it can be dereferenced below. Its own span
  // is answered, not the definition's: the editor opens its input box over the name under the
  // cursor.
  if (labelAt(document, params, &token) == nullptr) return nullptr;
  return document.range(token->span);
}

json rename(const Document& document, const json& params) {
  const LabelInfo* label = labelAt(document, params);
  if (label == nullptr) throw RpcError(ErrorCode::RequestFailed, "there is no label here to rename");
  const std::string newName = stringField(params, "newName");
  if (!isLabelName(newName))
    throw RpcError(ErrorCode::InvalidParams,
                   "'" + newName + "' is not a label: a letter or _, then letters, digits or _");
  // An operand is resolved as a label first and as a service second, so a label with a service's
  // name would capture the calls meant for that service.
  if (tools::findServiceName(newName) != nullptr)
    throw RpcError(ErrorCode::InvalidParams, "'" + newName + "' is the name of a service");
  // The label's present name is let through: it is found in the index, but as this same label, and
  // the edits then leave the text as it was.
  if (newName != label->name && document.index().findLabel(newName) != nullptr)
    throw RpcError(ErrorCode::InvalidParams, "the label '" + newName + "' is defined already");
  json edits = json::array();
  // All ranges refer to the text before the rename, so no edit has to allow for a change of length
  // made by another.
  edits.push_back({{"range", document.range(label->definition)}, {"newText", newName}});
  for (const Span& use : label->uses) edits.push_back({{"range", document.range(use)}, {"newText", newName}});
  return {{"changes", {{document.uri(), edits}}}};
}

}  // namespace decmach::servers
