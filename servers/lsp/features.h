// The language features, each a function of one document and the request's
// parameters that returns the response's result.
#pragma once

#include <utility>
#include <vector>

#include "servers/jsonrpc/message_fields.h"
#include "servers/lsp/document.h"
#include "servers/lsp/execution_counts.h"

namespace decmach::servers {

// At most this many diagnostics are published for a document, then one that
// counts the rest.
constexpr std::size_t kDiagnosticsShown = 1000;

// The diagnostics of textDocument/publishDiagnostics, and one of them.
json diagnosticsOf(const Document& document);
json diagnosticJson(const Document& document, const SourceDiagnostic& diagnostic);

json hover(const Document& document, const json& params);           // Hover or null
json definition(const Document& document, const json& params);      // Location or null
json references(const Document& document, const json& params);      // Location[]
json documentHighlight(const Document& document, const json& params);  // DocumentHighlight[]
json prepareRename(const Document& document, const json& params);   // Range or null
json rename(const Document& document, const json& params);          // WorkspaceEdit
json completion(const Document& document, const json& params);      // CompletionItem[]
json documentSymbols(const Document& document);                     // DocumentSymbol[]
json semanticTokensFull(const Document& document, const json& params);   // SemanticTokens
json semanticTokensRange(const Document& document, const json& params);  // SemanticTokens
json semanticTokensLegend();                                        // SemanticTokensLegend
json inlayHints(const Document& document, const json& params, const LineCounts& counts);  // InlayHint[]
json codeLenses(const Document& document, const json& params);      // CodeLens[]
json codeActions(const Document& document, const json& params);     // CodeAction[]
json foldingRanges(const Document& document, const json& params);   // FoldingRange[]
json selectionRanges(const Document& document, const json& params); // SelectionRange[]
json signatureHelp(const Document& document, const json& params);   // SignatureHelp or null
// SymbolInformation[] over all the open documents.
json workspaceSymbols(const std::vector<const Document*>& documents, const json& params);

// The lines [first, last] of each label's stretch: from its definition to the
// next label's, less the blank lines before that.
std::vector<std::pair<std::size_t, std::size_t>> labelBlocks(const Document& document);

}  // namespace decmach::servers
