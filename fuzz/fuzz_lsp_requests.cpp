// Fuzz target: the language server's messages beyond the framing. The input
// is message bodies, one a line, JSON of any shape (or none), sent after the
// server has been initialized and a small document opened. Nothing the
// server sends may be malformed; a message with an id gets exactly one
// response and one without none; the server goes on until an exit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/server_messages.h"
#include "servers/jsonrpc/message_fields.h"
#include "servers/lsp/lsp_server.h"

namespace {

using namespace decmach;
using namespace decmach::servers;
using namespace decmach::fuzz;
using nlohmann::json;

// How many of the messages in `bytes` are responses; every frame must be JSON.
int responsesIn(const std::string& bytes) {
  int responses = 0;
  for (const json& m : sentMessages(bytes))
    if (!m.contains("method")) ++responses;
  return responses;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StringWriter out;
  LspServer server(out);
  const auto feed = [&](const std::string& body) {
    out.text.clear();
    FrameDecoder decoder;
    deliver(server, decoder, body);
  };
  feed(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}})");
  feed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///f.s",)"
       R"("languageId":"decmach","version":1,"text":"loop: Load n\n Add one\n Store n\n Jump loop\nn: word 0\none: word 1\n"}}})");
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // At most 64 messages: each may start a run.
  for (int messages = 0; messages < 64 && !rest.empty() && !server.done(); ++messages) {
    const std::string body = takeLine(rest);
    feed(body);
    // What the server must answer: anything that is not a notification (a
    // JSON object without an id); a notification's answer is none.
    // (A message nested too deeply is not read: it is answered as not JSON.)
    std::string error;
    const json m = parseMessage(body, error).value_or(json());
    const bool notification = m.is_object() && !m.contains("id") && m.contains("method");
    const bool response = m.is_object() && m.contains("id") && !m.contains("method") &&
                          (m.contains("result") || m.contains("error"));
    const int responses = responsesIn(out.text);
    if (notification || response) check(responses == 0);
    else check(responses == 1);
  }
  return 0;
}
