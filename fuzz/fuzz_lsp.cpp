// Fuzz target: any bytes as a document of the language server. The first
// four bytes pick a position and an edit; the rest is the text. The server
// opens it, answers every feature at that position (and those over a range
// or the whole document), applies a ranged change and answers again; every request must get exactly one response, and every
// range the server sends must lie inside the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/server_messages.h"
#include "servers/lsp/lsp_server.h"
#include "servers/lsp/text_positions.h"

namespace {

using namespace decmach;
using namespace decmach::servers;
using namespace decmach::fuzz;
using nlohmann::json;

class Client {
 public:
  std::vector<json> send(const json& message) {
    out_.text.clear();
    deliver(server_, decoder_, message.dump(-1, ' ', false, json::error_handler_t::replace));
    return sentMessages(out_.text);
  }
  json request(const std::string& method, json params) {
    const std::vector<json> replies = send({{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}});
    check(replies.size() == 1 && replies[0]["id"] == id_);
    return replies[0];
  }

 private:
  StringWriter out_;
  LspServer server_{out_};
  FrameDecoder decoder_;
  int id_ = 0;
};

// Every "range" anywhere in the value lies within the lines of `text`.
void checkRanges(const json& value, const std::string& text) {
  if (value.is_object()) {
    if (value.contains("range") && value["range"].is_object()) {
      const LineTable lines(text);
      for (const char* end : {"start", "end"}) {
        const json& p = value["range"][end];
        const auto line = p["line"].get<std::size_t>();
        check(line < lines.lineCount());
        check(p["character"].get<std::size_t>() <= lines.character(line, lines.line(line).size(), PositionEncoding::Utf16));
      }
    }
    for (const auto& [key, item] : value.items()) checkRanges(item, text);
  } else if (value.is_array()) {
    for (const json& item : value) checkRanges(item, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int line = data[0] % 16;
  const int character = data[1] % 64;
  const int editLine = data[2] % 16;
  const int editLength = data[3] % 8;
  std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
  // The protocol carries text as UTF-8 strings; bytes that are not are
  // replaced on the way, so the document is what the server received.
  text = json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();

  Client client;
  client.request("initialize", {{"capabilities", json::object()}});
  const std::string uri = "file:///fuzz.s";
  for (const json& m : client.send({{"jsonrpc", "2.0"},
                                    {"method", "textDocument/didOpen"},
                                    {"params", {{"textDocument", {{"uri", uri}, {"languageId", "decmach"}, {"version", 1}, {"text", text}}}}}}))
    checkRanges(m, text);
  const json at = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
  json rename = at;
  rename["newName"] = "renamed_label";
  for (int round = 0; round < 2; ++round) {
    for (const char* method : {"textDocument/hover", "textDocument/definition", "textDocument/references",
                               "textDocument/documentHighlight", "textDocument/prepareRename",
                               "textDocument/completion"})
      checkRanges(client.request(method, at), text);
    checkRanges(client.request("textDocument/rename", rename), text);
    checkRanges(client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}), text);
    // The requests over a range or the whole document.
    const json doc = {{"textDocument", {{"uri", uri}}}};
    json around = doc;
    around["range"] = {{"start", {{"line", 0}, {"character", 0}}}, {"end", at["position"]}};
    around["context"] = {{"diagnostics", json::array()}};
    for (const char* method : {"textDocument/semanticTokens/full", "textDocument/codeLens", "textDocument/foldingRange"})
      checkRanges(client.request(method, doc), text);
    for (const char* method : {"textDocument/semanticTokens/range", "textDocument/inlayHint", "textDocument/codeAction"})
      checkRanges(client.request(method, around), text);
    json positions = doc;
    positions["positions"] = json::array({at["position"]});
    checkRanges(client.request("textDocument/selectionRange", positions), text);
    checkRanges(client.request("textDocument/signatureHelp", at), text);
    checkRanges(client.request("workspace/symbol", {{"query", text.substr(0, 2)}}), text);
    // A ranged edit; the server's text is then the edit applied the same way.
    const json range = {{"start", {{"line", editLine}, {"character", character}}},
                        {"end", {{"line", editLine}, {"character", character + editLength}}}};
    const LineTable lines(text);
    const std::size_t begin = lines.offsetOf({static_cast<std::size_t>(editLine), static_cast<std::size_t>(character)},
                                             PositionEncoding::Utf16);
    const std::size_t end = lines.offsetOf(
        {static_cast<std::size_t>(editLine), static_cast<std::size_t>(character + editLength)}, PositionEncoding::Utf16);
    text.replace(begin, end - begin, "x: ");
    for (const json& m : client.send({{"jsonrpc", "2.0"},
                                      {"method", "textDocument/didChange"},
                                      {"params", {{"textDocument", {{"uri", uri}, {"version", 2 + round}}},
                                                  {"contentChanges", {{{"range", range}, {"text", "x: "}}}}}}}))
      checkRanges(m, text);
  }
  return 0;
}
