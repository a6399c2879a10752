// A language client for the protocol tests: it frames requests, feeds them
// to a server in memory and decodes what the server wrote.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "servers/lsp/lsp_server.h"
#include "tests/support/protocol_client.h"

namespace decmach::testing {

class LspClient {
 public:
  std::vector<json> send(const json& message) {
    out_.text.clear();
    decoder_.feed(frameOf(message));
    while (auto frame = decoder_.next()) server_.onFrame(*frame);
    return messagesIn(out_.text);
  }
  // The result of a request that must succeed.
  json call(const std::string& method, json params) {
    const int id = ++id_;
    const json response = responseTo(send(request(id, method, std::move(params))), id);
    EXPECT_TRUE(response.contains("result")) << response.dump();
    return response.value("result", json());
  }
  json error(const std::string& method, json params) {
    const int id = ++id_;
    const json response = responseTo(send(request(id, method, std::move(params))), id);
    EXPECT_TRUE(response.contains("error")) << response.dump();
    return response.value("error", json());
  }
  json initialize(json capabilities = json::object()) {
    const json result = call("initialize", {{"capabilities", std::move(capabilities)}});
    send(notification("initialized"));
    return result;
  }
  // The diagnostics that opening the document published.
  json open(const std::string& text, const std::string& uri) {
    const std::vector<json> out = send(notification(
        "textDocument/didOpen",
        {{"textDocument", {{"uri", uri}, {"languageId", "decmach"}, {"version", 1}, {"text", text}}}}));
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? json() : out[0]["params"]["diagnostics"];
  }
  servers::LspServer& server() { return server_; }

 private:
  decmach::StringWriter out_;
  servers::LspServer server_{out_};
  servers::FrameDecoder decoder_;
  int id_ = 0;
};

}  // namespace decmach::testing
