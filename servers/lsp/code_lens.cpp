// Code lenses: above each label how many times it is used (opening the
// references), above the first statement "Run" and "Debug". The commands are
// the editor extension's.
#include "servers/lsp/features.h"

namespace decmach::servers {

json codeLenses(const Document& document, const json&) {
  const SourceIndex& index = document.index();
  json lenses = json::array();
  if (!index.statements.empty()) {
    const json range = document.range(index.statements.front().span);
    lenses.push_back({{"range", range},
                      {"command", {{"title", "Run"}, {"command", "decmach.run"}, {"arguments", {document.uri()}}}}});
    lenses.push_back(
        {{"range", range},
         {"command", {{"title", "Debug"}, {"command", "decmach.debug"}, {"arguments", {document.uri()}}}}});
  }
  for (const LabelInfo& label : index.labels) {
    const json range = document.range(label.definition);
    json uses = json::array();
    for (const Span& use : label.uses) uses.push_back(document.location(use));
    const std::size_t n = label.uses.size();
    const std::string title = n == 0 ? "no uses" : n == 1 ? "1 use" : std::to_string(n) + " uses";
    lenses.push_back({{"range", range},
                      {"command",
                       {{"title", title},
                        {"command", "decmach.showReferences"},
                        {"arguments", {document.uri(), range["start"], std::move(uses)}}}}});
  }
  return lenses;
}

}  // namespace decmach::servers
