// Document symbols (the labels) and the diagnostics of a document.
#include "servers/lsp/features.h"

namespace decmach::servers {

json documentSymbols(const Document& document) {
  constexpr int kSymbolFunction = 12;
  constexpr int kSymbolVariable = 13;
  json symbols = json::array();
  for (const LabelInfo& label : document.index().labels) {
    // The protocol wants selectionRange to lie within range. The index knows just the name's span,
    // so it serves as both.
    const json range = document.range(label.definition);
    // A label past the memory has onData false and is therefore shown with the function kind.
    symbols.push_back({{"name", label.name},
                       {"detail", label.placed ? "address " + std::to_string(label.address) : "past the memory"},
                       {"kind", label.onData ? kSymbolVariable : kSymbolFunction},
                       {"range", range},
                       {"selectionRange", range}});
  }
  return symbols;
}

json diagnosticsOf(const Document& document) {
  // The array is returned even when empty, which lets a publish clear diagnostics that have been
  // corrected.
  json diagnostics = json::array();
  // The severity is sent as its number, so the values of the Severity enum must remain the
  // protocol's: 1 for an error, 2 for a warning.
  for (const SourceDiagnostic& d : document.index().diagnostics)
    diagnostics.push_back({{"range", document.range(d.span)},
                           {"severity", static_cast<int>(d.severity)},
                           {"source", "decmach"},
                           {"message", d.message}});
  return diagnostics;
}

}  // namespace decmach::servers
