// Both servers given parameters of every wrong shape for every method they
// know: each request gets exactly one response, and the server goes on.
#include <gtest/gtest.h>

#include "servers/dap/dap_server.h"
#include "servers/lsp/lsp_server.h"
#include "tests/support/process.h"
#include "tests/support/protocol_client.h"

namespace decmach::servers {
namespace {

using testing::frameOf;
using testing::messagesIn;

// Values of every JSON type, and objects whose members are of the wrong type.
std::vector<json> wrongShapes() {
  // First come bare values in place of the parameter object. The last of them, an empty object,
  // has the right type but lacks every member a method may want.
  std::vector<json> shapes = {nullptr, 0, -1, 1.5, "text", true, json::array(), json::array({1, "a"}),
                              json::object()};
  // The names mix the members of both protocols, since both servers get the same list. Each object
  // has just one member, so a method meets a wrong value and missing members at once.
  for (const char* key : {"textDocument", "position", "context", "newName", "contentChanges", "program",
                          "breakpoints", "source", "variablesReference", "expression", "name", "value",
                          "dataId", "line", "character", "uri", "text", "inputFile", "input", "lines"}) {
    for (const json& v : {json(nullptr), json(-5), json("x"), json::array({json::object()}),
                          json({{"uri", 7}, {"line", "x"}, {"character", -1}, {"path", 3}})})
      shapes.push_back({{key, v}});
  }
  // Well-formed around one bad piece.
  shapes.push_back({{"textDocument", {{"uri", "file:///a.s"}}}, {"position", {{"line", 1u << 31}, {"character", 99999}}}});
  // Here uri, position and newName have proper types, so a method can get past them before it
  // meets a context that is a number.
  shapes.push_back({{"textDocument", {{"uri", "file:///a.s"}}}, {"position", {{"line", 0}, {"character", 2}}},
                    {"newName", "ok_name"}, {"context", 5}});
  // A breakpoint line given as a string, and a negative one, under a source that is itself well
  // formed.
  shapes.push_back({{"source", {{"path", "/tmp/none.s"}}}, {"breakpoints", {{{"line", "12"}}, {{"line", -4}}}}});
  return shapes;
}

// The server first gets a proper initialize and an open document, then every shape with every
// method. Notifications follow the requests of each shape, so later shapes meet whatever state the
// earlier ones left.
TEST(ServersHostile, TheLanguageServerAnswersEveryRequestWhateverItsParameters) {
  StringWriter out;
  LspServer server(out);
  FrameDecoder decoder;
  int id = 0;
  // Clearing the output first means the returned messages are those caused by this one message,
  // which makes counting replies possible.
  auto send = [&](const json& message) {
    out.text.clear();
    decoder.feed(frameOf(message));
    while (auto f = decoder.next()) server.onFrame(*f);
    return messagesIn(out.text);
  };
  send({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "initialize"}, {"params", json::object()}});
  send({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
        {"params", {{"textDocument", {{"uri", "file:///a.s"}, {"text", "x: Jump x\n\"\n"}}}}}});
  // The last name is no method of the protocol, and initialize comes a second time; both still
  // need a reply with their id.
  const char* methods[] = {"textDocument/hover",          "textDocument/definition",
                           "textDocument/references",     "textDocument/documentHighlight",
                           "textDocument/prepareRename",  "textDocument/rename",
                           "textDocument/completion",     "textDocument/documentSymbol",
                           "initialize",                  "shutdownx"};
  // These are sent without an id and must get no response. The server may still send messages of
  // its own, so the check is for an id, not for silence.
  const char* notifications[] = {"textDocument/didOpen", "textDocument/didChange", "textDocument/didClose",
                                 "initialized", "textDocument/didSave"};
  for (const json& params : wrongShapes()) {
    SCOPED_TRACE(params.dump());
    for (const char* method : methods) {
      const std::vector<json> replies = send({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", params}});
      // This must stop the test on failure, because the next line reads replies[0].
      ASSERT_EQ(replies.size(), 1u) << method;
      EXPECT_EQ(replies[0]["id"], id);
    }
    for (const char* method : notifications) {
      for (const json& reply : send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}))
        EXPECT_FALSE(reply.contains("id")) << method << " was answered";
    }
  }
  // No shutdown or exit was sent, so bad parameters alone must not have ended the server.
  EXPECT_FALSE(server.done());
}

// Runs everything twice: with no program launched, then with one stopped on entry, so each command
// is tried with and without a session behind it.
TEST(ServersHostile, TheDebugAdapterAnswersEveryRequestWhateverItsArguments) {
  testing::TempDir dir;
  const std::string program = dir.write("p.s", "loop: Call ReadNumber\n Call PrintNumber\n Jump loop\n");
  for (bool launched : {false, true}) {
    SCOPED_TRACE(launched);
    StringWriter out;
    DapServer server(out);
    FrameDecoder decoder;
    int seq = 0;
    // Returns how many responses carry this request's seq; events and other messages are not
    // counted. A command may leave work to do after its frame, so work() is called while the
    // server is busy, but at most three times, because the program under test loops.
    auto send = [&](const std::string& command, const json& arguments) {
      out.text.clear();
      decoder.feed(frameOf({{"seq", ++seq}, {"type", "request"}, {"command", command}, {"arguments", arguments}}));
      while (auto f = decoder.next()) server.onFrame(*f);
      for (int i = 0; i < 3 && server.busy(); ++i) server.work();
      int responses = 0;
      for (const json& m : messagesIn(out.text))
        if (m.value("type", "") == "response" && m.value("request_seq", 0) == seq) ++responses;
      return responses;
    };
    send("initialize", json::object());
    if (launched) {
      send("launch", {{"program", program}, {"stopOnEntry", true}});
      send("configurationDone", json::object());
    }
    // A second launch is among these, so the running session also meets a launch with wrong
    // arguments.
    const char* commands[] = {"setBreakpoints", "stackTrace", "scopes", "variables", "evaluate", "setVariable",
                              "dataBreakpointInfo", "setDataBreakpoints", "next", "stepIn", "stepOut",
                              "stepBack", "reverseContinue", "pause", "continue", "threads", "launch",
                              "setExceptionBreakpoints"};
    for (const json& arguments : wrongShapes()) {
      SCOPED_TRACE(arguments.dump());
      for (const char* command : commands) EXPECT_EQ(send(command, arguments), 1) << command;
      // A continue or step above may have left the program running; this asks it to stop before
      // the next shape.
      if (launched) send("pause", json::object());
    }
    EXPECT_FALSE(server.done());
  }
}

}  // namespace
}  // namespace decmach::servers
