// Document symbols: the labels.
#include "servers/lsp/features.h"

namespace decmach::servers {

// Builds one flat entry per label in the document's index, keeping the index's order.
json documentSymbols(const Document& document) {
  constexpr int kSymbolFunction = 12;
  constexpr int kSymbolVariable = 13;
  // Starts as an array, so a document without labels yields [] rather than null.
  json symbols = json::array();
  for (const LabelInfo& label : document.index().labels) {
    // Serves as both ranges below: the protocol requires selectionRange to lie within range, and
    // equal ranges satisfy that.
    const json range = document.range(label.definition);
    symbols.push_back({{"name", label.name},
                       {"detail", label.placed ? "address " + std::to_string(label.address) : "past the memory"},
                       {"kind", label.onData ? kSymbolVariable : kSymbolFunction},
                       {"range", range},
                       {"selectionRange", range}});
  }
  return symbols;
}

}  // namespace decmach::servers
