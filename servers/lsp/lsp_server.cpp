/*
 * Runs a language server's session: it routes protocol messages to handlers, keeps the open
 * documents by URI and sends their diagnostics. A gate checks each method against the session's
 * state, so initialize comes first and settles the column encoding that later documents are built
 * with. Opening or changing a document builds a new Document and publishes its problems; requests
 * then read that stored object. Execution counts are extra state, set at initialize and by
 * configuration changes, which feeds the inlay hints.
 */
#include "servers/lsp/lsp_server.h"

#include "servers/jsonrpc/message_fields.h"
#include "servers/lsp/features.h"

namespace decmach::servers {

LspServer::LspServer(ByteWriter& output) : out_(output), dispatcher_(out_) {
  registerMethods();
  // The order of the tests matters. "exit" passes in any state, or a client could not end the
  // session; the shutdown test precedes the other, so even initialize is refused after a shutdown.
  dispatcher_.setGate([this](const std::string& method) -> std::optional<RpcError> {
    if (method == "exit") return std::nullopt;
    if (shutDown_) return RpcError(ErrorCode::InvalidRequest, "the server is shut down");
    if (!initialized_ && method != "initialize")
      return RpcError(ErrorCode::ServerNotInitialized, "the server is not initialized yet");
    return std::nullopt;
  });
}

// A closed input ends the session with status 0 whether or not a shutdown came first, unlike the
// exit notification.
void LspServer::onInputClosed(bool) {
  exited_ = true;
  status_ = 0;
}

void LspServer::registerMethods() {
  dispatcher_.onRequest("initialize", [this](const json& params) { return initialize(params); });
  dispatcher_.onNotification("initialized", [](const json&) {});
  // Shutdown just sets the flag and answers null. The session goes on until exit arrives, while
  // the gate refuses the rest.
  dispatcher_.onRequest("shutdown", [this](const json&) {
    shutDown_ = true;
    return json(nullptr);
  });
  dispatcher_.onNotification("exit", [this](const json&) {
    exited_ = true;
    // Exit without an earlier shutdown reports status 1.
    status_ = shutDown_ ? 0 : 1;
  });
  dispatcher_.onNotification("textDocument/didOpen", [this](const json& p) { open(p); });
  dispatcher_.onNotification("textDocument/didChange", [this](const json& p) { change(p); });
  dispatcher_.onNotification("textDocument/didClose", [this](const json& p) { close(p); });
  dispatcher_.onNotification("textDocument/didSave", [](const json&) {});

  using Feature = json (*)(const Document&, const json&);
  // Functions of the common shape go in this table; a feature with other parameters needs its own
  // handler, as documentSymbols and inlayHints have below.
  const std::pair<const char*, Feature> features[] = {
      {"textDocument/hover", hover},
      {"textDocument/definition", definition},
      {"textDocument/references", references},
      {"textDocument/documentHighlight", documentHighlight},
      {"textDocument/prepareRename", prepareRename},
      {"textDocument/rename", rename},
      {"textDocument/completion", completion},
      {"textDocument/semanticTokens/full", semanticTokensFull},
      {"textDocument/semanticTokens/range", semanticTokensRange},
      {"textDocument/codeLens", codeLenses},
      {"textDocument/codeAction", codeActions},
      {"textDocument/foldingRange", foldingRanges},
      {"textDocument/selectionRange", selectionRanges},
      {"textDocument/signatureHelp", signatureHelp},
  };
  // Each handler copies the function pointer, since the table is local and gone when requests
  // arrive. The document is looked up per request because a change replaces the object.
  for (const auto& [method, feature] : features)
    dispatcher_.onRequest(method, [this, f = feature](const json& p) { return f(document(p), p); });
  dispatcher_.onRequest("textDocument/documentSymbol",
                        [this](const json& p) { return documentSymbols(document(p)); });
  // The report is read again for each request while counts are on, so a refresh is enough to show
  // a new one.
  dispatcher_.onRequest("textDocument/inlayHint", [this](const json& p) {
    const Document& d = document(p);
    const LineCounts counts =
        showCounts_ ? readLineCounts(profileReport_, rootPath_, pathOfUri(d.uri())) : LineCounts();
    return inlayHints(d, p, counts);
  });
  dispatcher_.onNotification("workspace/didChangeConfiguration", [this](const json& p) {
    // A missing or non-boolean flag leaves the setting alone, and an unchanged value asks for no
    // refresh.
    const json flag = p.value("/settings/decmach/inlayHints/executionCounts"_json_pointer, json());
    if (flag.is_boolean() && flag.get<bool>() != showCounts_) {
      showCounts_ = flag.get<bool>();
      refreshInlayHints();
    }
  });
  // A new profile report (the client watches its file): the counts change.
  dispatcher_.onNotification("workspace/didChangeWatchedFiles", [this](const json&) {
    if (showCounts_) refreshInlayHints();
  });
  // The pointers are borrowed for this one call; a later change or close destroys the documents
  // behind them.
  dispatcher_.onRequest("workspace/symbol", [this](const json& p) {
    std::vector<const Document*> open;
    for (const auto& [uri, document] : documents_) open.push_back(document.get());
    return workspaceSymbols(open, p);
  });
}

json LspServer::initialize(const json& params) {
  // A repeated initialize must not go through: it could change encoding_ while open documents
  // still hold the old one.
  if (initialized_) throw RpcError(ErrorCode::InvalidRequest, "initialize was sent already");
  initialized_ = true;
  // UTF-8 columns when the client offers them: no conversion at all.
  // Looked for without throwing: capabilities of any shape are only offers.
  const json* offered = &params;
  // Steps down one key at a time. A value that is no object or lacks the key makes offered null
  // and ends the walk, which leaves the UTF-16 default standing.
  for (const char* name : {"capabilities", "general", "positionEncodings"}) {
    const auto at = offered->is_object() ? offered->find(name) : offered->end();
    offered = at == offered->end() ? nullptr : &*at;
    if (offered == nullptr) break;
  }
  std::string encoding = "utf-16";
  if (offered != nullptr && offered->is_array())
    for (const json& e : *offered)
      if (e == "utf-8") encoding = "utf-8";
  encoding_ = encoding == "utf-8" ? PositionEncoding::Utf8 : PositionEncoding::Utf16;
  // Execution counts beside the lines: off unless the client asks, from the
  // report of a profile run that it names.
  if (params.is_object()) {
    // Each option is fetched as a json value and its type tested before use, so a wrongly typed
    // one counts as not given.
    const json root = params.value("rootUri", json());
    if (root.is_string()) rootPath_ = pathOfUri(root.get<std::string>());
    const json options = params.value("initializationOptions", json());
    if (options.is_object()) {
      const json counts = options.value("executionCounts", json());
      const json report = options.value("profileReport", json());
      showCounts_ = counts.is_boolean() && counts.get<bool>();
      if (report.is_string()) profileReport_ = report.get<std::string>();
    }
    const json refresh = params.value("/capabilities/workspace/inlayHint/refreshSupport"_json_pointer, json());
    refreshSupport_ = refresh.is_boolean() && refresh.get<bool>();
  }
  // The capabilities must agree with the registered handlers. positionEncoding tells the client
  // which columns were chosen, and change 2 announces incremental edits, which change() applies.
  return {{"capabilities",
           {{"positionEncoding", encoding},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", false}}},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"documentHighlightProvider", true},
            {"renameProvider", {{"prepareProvider", true}}},
            {"completionProvider", {{"triggerCharacters", json::array({" "})}}},
            {"documentSymbolProvider", true},
            {"workspaceSymbolProvider", true},
            {"semanticTokensProvider", {{"legend", semanticTokensLegend()}, {"full", true}, {"range", true}}},
            {"inlayHintProvider", true},
            {"codeLensProvider", {{"resolveProvider", false}}},
            {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
            {"foldingRangeProvider", true},
            {"selectionRangeProvider", true},
            {"signatureHelpProvider", {{"triggerCharacters", json::array({" "})}}}}},
          {"serverInfo", {{"name", "decmach-tools lsp"}, {"version", DECMACH_SERVER_VERSION}}}};
}

// Asks the client to request the inlay hints again, when it can; its
// response is not needed.
void LspServer::refreshInlayHints() {
  // Clients that did not declare refreshSupport get no request.
  if (!refreshSupport_) return;
  // The counter is raised before use, so the ids run from inlay-hint-refresh-1 and do not repeat
  // within a session.
  out_.send({{"jsonrpc", "2.0"},
             {"id", "inlay-hint-refresh-" + std::to_string(++refreshes_)},
             {"method", "workspace/inlayHint/refresh"},
             {"params", nullptr}});
}

// The reference stays valid until the document is changed, reopened or closed, so handlers use it
// within one call. A URI that is not open becomes an InvalidParams error.
const Document& LspServer::document(const json& params) const {
  const std::string uri = stringField(objectField(params, "textDocument"), "uri");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) throw RpcError(ErrorCode::InvalidParams, "the document " + uri + " is not open");
  return *found->second;
}

// A refused document has an empty text, so its index could not explain the problem. It gets one
// warning at the very start of the file instead, with the limit worked out as 768 KiB.
void LspServer::publish(const Document& document) {
  if (document.refused()) {
    const json start = {{"line", 0}, {"character", 0}};
    const json diagnostic = {{"range", {{"start", start}, {"end", start}}},
                             {"severity", 2},
                             {"source", "decmach"},
                             {"message", "this file is larger than " + std::to_string(Document::kMostBytes / 1024) +
                                             " KiB, more than any program needs: the language server leaves it alone"}};
    dispatcher_.notify("textDocument/publishDiagnostics",
                       {{"uri", document.uri()}, {"diagnostics", json::array({diagnostic})}});
    return;
  }
  dispatcher_.notify("textDocument/publishDiagnostics",
                     {{"uri", document.uri()}, {"diagnostics", diagnosticsOf(document)}});
}

// Opening a URI that is already open replaces its document.
void LspServer::open(const json& params) {
  const json& item = objectField(params, "textDocument");
  const std::string uri = stringField(item, "uri");
  // Made before it takes a slot: parameters that throw leave no empty one.
  auto document = std::make_unique<Document>(uri, stringField(item, "text"), encoding_);
  auto& slot = documents_[uri];
  slot = std::move(document);
  publish(*slot);
}

// Edits are applied to a copy of the text, and the stored document is replaced after the last one.
// Parameters that throw midway thus leave the old document intact. A URI that is not open is
// ignored.
void LspServer::change(const json& params) {
  const std::string uri = stringField(objectField(params, "textDocument"), "uri");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) return;
  std::string text = found->second->text();
  // Each change replaces a range, or the whole text when it has none; they
  // apply in order. A refused document's text is not there to change: only a
  // whole new text counts.
  bool known = !found->second->refused();
  for (const json& change : arrayField(params, "contentChanges")) {
    const std::string replacement = stringField(change, "text");
    if (!hasField(change, "range")) {
      text = replacement;
      known = true;
      continue;
    }
    if (!known) continue;
    const LineTable lines(text);
    const json& range = objectField(change, "range");
    const std::size_t begin = lines.offsetOf(positionOf(objectField(range, "start")), encoding_);
    const std::size_t end = lines.offsetOf(positionOf(objectField(range, "end")), encoding_);
    // A reversed range is skipped, since end - begin would wrap around; the changes after it still
    // apply.
    if (end < begin) continue;
    text.replace(begin, end - begin, replacement);
  }
  // Nothing but ranged edits came for a refused document, so it stays refused and its warning is
  // not sent again.
  if (!known) return;
  // The old document goes before the new one is made: a large source's
  // index is not held twice.
  found->second.reset();
  // The map entry holds null at this point. If construction throws, the entry has to go, or
  // document() would dereference that null on the next request.
  try {
    found->second = std::make_unique<Document>(uri, std::move(text), encoding_);
  } catch (...) {
    documents_.erase(found);
    throw;
  }
  publish(*found->second);
}

// The empty list clears the problems the client still shows for the file. It is sent when a
// document was really removed, so closing an unknown URI does nothing.
void LspServer::close(const json& params) {
  const std::string uri = stringField(objectField(params, "textDocument"), "uri");
  if (documents_.erase(uri) > 0) dispatcher_.notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
}

}  // namespace decmach::servers
