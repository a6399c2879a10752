// Workspace symbols: the labels of every open document whose name holds the
// query's characters in order (any case), as editors match symbol names.
#include "servers/lsp/features.h"

namespace decmach::servers {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches(std::string_view name, std::string_view query) {
  std::size_t q = 0;
  for (char c : name)
    if (q < query.size() && lower(c) == lower(query[q])) ++q;
  return q == query.size();
}

std::string fileName(const std::string& uri) {
  const std::size_t slash = uri.find_last_of('/');
  return slash == std::string::npos ? uri : uri.substr(slash + 1);
}

}  // namespace

json workspaceSymbols(const std::vector<const Document*>& documents, const json& params) {
  constexpr int kSymbolFunction = 12;
  constexpr int kSymbolVariable = 13;
  const std::string query = stringField(params, "query", "");
  json symbols = json::array();
  for (const Document* document : documents)
    for (const LabelInfo& label : document->index().labels)
      if (matches(label.name, query))
        symbols.push_back({{"name", label.name},
                           {"kind", label.onData ? kSymbolVariable : kSymbolFunction},
                           {"location", document->location(label.definition)},
                           {"containerName", fileName(document->uri())}});
  return symbols;
}

}  // namespace decmach::servers
