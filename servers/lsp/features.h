// The language features, each a function of one document and the request's
// parameters that returns the response's result.
#pragma once

#include "servers/jsonrpc/message_fields.h"
#include "servers/lsp/document.h"

namespace decmach::servers {

// The diagnostics of textDocument/publishDiagnostics.
json diagnosticsOf(const Document& document);

json hover(const Document& document, const json& params);           // Hover or null
json definition(const Document& document, const json& params);      // Location or null
json references(const Document& document, const json& params);      // Location[]
json documentHighlight(const Document& document, const json& params);  // DocumentHighlight[]
json prepareRename(const Document& document, const json& params);   // Range or null
json rename(const Document& document, const json& params);          // WorkspaceEdit
json completion(const Document& document, const json& params);      // CompletionItem[]
json documentSymbols(const Document& document);                     // DocumentSymbol[]

}  // namespace decmach::servers
