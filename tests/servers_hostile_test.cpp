// Both servers given parameters of every wrong shape for every method they
// know: each request gets exactly one response, and the server goes on.
#include <gtest/gtest.h>

#include "servers/dap/dap_server.h"
#include "servers/lsp/document.h"
#include "servers/lsp/execution_counts.h"
#include "servers/lsp/lsp_server.h"
#include "tests/support/process.h"
#include "tests/support/protocol_client.h"

namespace decmach::servers {
namespace {

using testing::frameOf;
using testing::messagesIn;

// Values of every JSON type, and objects whose members are of the wrong type.
std::vector<json> wrongShapes() {
  // Parameters that are not an object at all, and an empty object in which every member is
  // missing.
  std::vector<json> shapes = {nullptr, 0, -1, 1.5, "text", true, json::array(), json::array({1, "a"}),
                              json::object()};
  // Members that either protocol reads, each alone in an object with five wrong values: 20 keys
  // make 100 shapes. A key that means nothing to a method still tests that its required members
  // are found missing.
  for (const char* key : {"textDocument", "position", "context", "newName", "contentChanges", "program",
                          "breakpoints", "source", "variablesReference", "expression", "name", "value",
                          "dataId", "line", "character", "uri", "text", "inputFile", "input", "lines"}) {
    for (const json& v : {json(nullptr), json(-5), json("x"), json::array({json::object()}),
                          json({{"uri", 7}, {"line", "x"}, {"character", -1}, {"path", 3}})})
      shapes.push_back({{key, v}});
  }
  // Well-formed around one bad piece.
  shapes.push_back({{"textDocument", {{"uri", "file:///a.s"}}}, {"position", {{"line", 1u << 31}, {"character", 99999}}}});
  // The document and the position have the right form here, so the wrong piece is the context, a
  // number where an object belongs.
  shapes.push_back({{"textDocument", {{"uri", "file:///a.s"}}}, {"position", {{"line", 0}, {"character", 2}}},
                    {"newName", "ok_name"}, {"context", 5}});
  // A line number given as a string and a negative one, inside a breakpoint list that is otherwise
  // well-formed.
  shapes.push_back({{"source", {{"path", "/tmp/none.s"}}}, {"breakpoints", {{{"line", "12"}}, {{"line", -4}}}}});
  return shapes;
}

TEST(ServersHostile, TheLanguageServerAnswersEveryRequestWhateverItsParameters) {
  StringWriter out;
  LspServer server(out);
  FrameDecoder decoder;
  int id = 0;
  // Clearing the output first means that the returned messages are those this one message caused.
  // A caller can then count them without sorting out earlier replies.
  auto send = [&](const json& message) {
    out.text.clear();
    decoder.feed(frameOf(message));
    while (auto f = decoder.next()) server.onFrame(*f);
    return messagesIn(out.text);
  };
  send({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "initialize"}, {"params", json::object()}});
  // The second line of the text is a lone quote, so the server holds a document with a mistake in
  // it while the requests arrive.
  send({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
        {"params", {{"textDocument", {{"uri", "file:///a.s"}, {"text", "x: Jump x\n\"\n"}}}}}});
  // The last name is no method of the protocol: an unknown request has to be answered too.
  // Repeating initialize on a running server is also part of the test.
  const char* methods[] = {"textDocument/hover",          "textDocument/definition",
                           "textDocument/references",     "textDocument/documentHighlight",
                           "textDocument/prepareRename",  "textDocument/rename",
                           "textDocument/completion",     "textDocument/documentSymbol",
                           "initialize",                  "shutdownx"};
  const char* notifications[] = {"textDocument/didOpen", "textDocument/didChange", "textDocument/didClose",
                                 "initialized", "textDocument/didSave"};
  for (const json& params : wrongShapes()) {
    SCOPED_TRACE(params.dump());
    for (const char* method : methods) {
      const std::vector<json> replies = send({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", params}});
      // One reply is required, but not which kind: a result and an error both pass. The fresh id
      // shows that the reply belongs to this request.
      ASSERT_EQ(replies.size(), 1u) << method;
      EXPECT_EQ(replies[0]["id"], id);
    }
    for (const char* method : notifications) {
      // JSON-RPC forbids answering a notification. The server may still send notifications of its
      // own, such as diagnostics, so only a message with an id counts as an answer.
      for (const json& reply : send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}))
        EXPECT_FALSE(reply.contains("id")) << method << " was answered";
    }
  }
  EXPECT_FALSE(server.done());
}

TEST(ServersHostile, TheDebugAdapterAnswersEveryRequestWhateverItsArguments) {
  testing::TempDir dir;
  const std::string program = dir.write("p.s", "loop: Call ReadNumber\n Call PrintNumber\n Jump loop\n");
  // Both states matter: without a launch the commands meet an adapter that has no program, and
  // with one they act on a live session.
  for (bool launched : {false, true}) {
    SCOPED_TRACE(launched);
    StringWriter out;
    DapServer server(out);
    FrameDecoder decoder;
    int seq = 0;
    auto send = [&](const std::string& command, const json& arguments) {
      out.text.clear();
      decoder.feed(frameOf({{"seq", ++seq}, {"type", "request"}, {"command", command}, {"arguments", arguments}}));
      while (auto f = decoder.next()) server.onFrame(*f);
      // The program loops without end, so waiting until the server is no longer busy might not
      // return. Three pieces of work are the limit for each request.
      for (int i = 0; i < 3 && server.busy(); ++i) server.work();
      // Only responses to this very seq count, so events do not disturb the number. A message
      // without request_seq reads as 0, which cannot match because the first seq sent is 1.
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
    const char* commands[] = {"setBreakpoints", "stackTrace", "scopes", "variables", "evaluate", "setVariable",
                              "dataBreakpointInfo", "setDataBreakpoints", "next", "stepIn", "stepOut",
                              "stepBack", "reverseContinue", "pause", "continue", "threads", "launch",
                              "setExceptionBreakpoints"};
    for (const json& arguments : wrongShapes()) {
      SCOPED_TRACE(arguments.dump());
      for (const char* command : commands) EXPECT_EQ(send(command, arguments), 1) << command;
      // One of the commands is continue, which can leave the program running. Pausing here keeps
      // that from carrying over into the next shape.
      if (launched) send("pause", json::object());
    }
    EXPECT_FALSE(server.done());
  }
}

// Nesting past the bound is refused while parsing: nothing that deep is
// built, copied or printed. Each server says so and goes on.
TEST(ServersHostile, DeeplyNestedMessagesAreRefusedAndTheServersGoOn) {
  // The message is put together as text, so the test itself builds no deep JSON value. The
  // brackets balance, which leaves the depth as the only thing wrong with it.
  const auto deep = [](const std::string& head, std::size_t depth, const std::string& tail) {
    return head + std::string(depth, '[') + std::string(depth, ']') + tail;
  };
  {
    StringWriter out;
    LspServer server(out);
    // The second message stays inside the bound of 64: two objects around 60 arrays make 62
    // levels. Both frames arrive in one run of bytes, so serving the second shows that the refused
    // one was consumed whole.
    serveBytes(encodeFrame(deep(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"x":)", 300000, "}}")) +
                   encodeFrame(deep(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"x":)", 60, "}}")),
               server);
    const std::vector<json> replies = messagesIn(out.text);
    ASSERT_EQ(replies.size(), 2u) << out.text.substr(0, 400);
    // The message was refused while parsing, so its id of 1 is not known to the server. JSON-RPC
    // asks for a null id in that case.
    EXPECT_EQ(replies[0]["id"], nullptr);
    EXPECT_EQ(replies[0]["error"]["code"], static_cast<int>(ErrorCode::ParseError));
    EXPECT_EQ(replies[0]["error"]["message"], "the message is nested more than 64 deep");
    EXPECT_EQ(replies[1]["id"], 2) << "a shallower one is served";
    EXPECT_TRUE(replies[1].contains("result"));
  }
  {
    StringWriter out;
    DapServer server(out);
    serveBytes(encodeFrame(deep(R"({"seq":1,"type":"request","command":"initialize","arguments":{"x":)", 300000, "}}")) +
                   encodeFrame(R"({"seq":2,"type":"request","command":"threads"})"),
               server);
    const std::vector<json> replies = messagesIn(out.text);
    ASSERT_EQ(replies.size(), 2u) << out.text.substr(0, 400);
    // A debug adapter response must name the request's seq, and a message refused in parsing
    // yields none. The refusal is therefore reported as an output event.
    EXPECT_EQ(replies[0]["body"]["output"], "decmach-tools dap: skipped a message: the message is nested more than 64 deep\n");
    EXPECT_EQ(replies[1]["request_seq"], 2);
  }
}

// The adapter's envelope: a request without a whole-number seq cannot be
// answered (it is skipped, saying why); one with a bad command or arguments
// is answered as failed, and does nothing.
TEST(ServersHostile, TheDebugAdapterChecksEveryRequestsEnvelope) {
  testing::TempDir dir;
  const std::string program = dir.write("p.s", "LoadImmediate 1\nLoadImmediate 2\nHalt\n");
  struct Case {
    const char* request;
    const char* reply;  // the output event's text, or the failed response's message
  };
  // The first six cases have no usable seq and expect an event; the others expect a failed
  // response. A number with an exponent, such as 2e30, is held as floating point and refused as
  // not whole. 18446744073709551615 is 2^64 - 1, which still fits an unsigned 64-bit integer, so
  // it is refused for its range instead.
  const Case cases[] = {
      {R"({"seq":"7","type":"request","command":"threads"})", "skipped a request: 'seq' is not a whole number"},
      {R"({"seq":1.5,"type":"request","command":"threads"})", "skipped a request: 'seq' is not a whole number"},
      {R"({"seq":2e30,"type":"request","command":"threads"})", "skipped a request: 'seq' is not a whole number"},
      {R"({"seq":18446744073709551615,"type":"request","command":"threads"})", "skipped a request: 'seq' is out of range"},
      {R"({"seq":-1,"type":"request","command":"threads"})", "skipped a request: 'seq' is out of range"},
      {R"({"type":"request","command":"threads"})", "skipped a request: 'seq' is missing"},
      {R"({"seq":7,"type":"request","command":5})", "a request needs a command"},
      {R"({"seq":7,"type":"request","command":"next","arguments":5})", "invalid arguments: 'arguments' is not an object"},
      {R"({"seq":7,"type":"request","command":"stackTrace","arguments":{"startFrame":1e30}})",
       "invalid arguments: 'startFrame' is not a whole number"},
      {R"({"seq":7,"type":"request","command":"stackTrace","arguments":{"levels":18446744073709551615}})",
       "invalid arguments: 'levels' is out of range"},
      {R"({"seq":7,"type":"request","command":"variables","arguments":{"variablesReference":-9223372036854775808}})",
       "invalid arguments: 'variablesReference' is out of range"},
      {R"({"seq":7,"type":"request","command":"setBreakpoints","arguments":{"source":{"path":"p.s"},"breakpoints":[{"line":1e300}]}})",
       "invalid arguments: 'line' is not a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // Each case gets its own server, so the stack checked at the end can only reflect that case's
    // request.
    StringWriter out;
    DapServer server(out);
    const json launch = {{"seq", 2}, {"type", "request"}, {"command", "launch"},
                         {"arguments", {{"program", program}, {"stopOnEntry", true}}}};
    FrameDecoder decoder;
    const auto feed = [&](const std::string& bytes) {
      decoder.feed(bytes);
      while (auto f = decoder.next()) server.onFrame(*f);
      for (int i = 0; i < 3 && server.busy(); ++i) server.work();
    };
    // The launch stops on entry, which leaves the program waiting at its first word with two more
    // instructions it could step through.
    feed(encodeFrame(R"({"seq":1,"type":"request","command":"initialize"})") + frameOf(launch) +
         encodeFrame(R"({"seq":3,"type":"request","command":"configurationDone"})"));
    out.text.clear();
    feed(encodeFrame(c.request));
    feed(encodeFrame(R"({"seq":9,"type":"request","command":"stackTrace","arguments":{}})"));
    const std::vector<json> replies = messagesIn(out.text);
    ASSERT_EQ(replies.size(), 2u) << out.text;
    // (Each message goes on to give the range.)
    const json& reply = replies[0];
    const std::string expected = c.reply;
    if (reply["type"] == "event") {
      // The 19 is the length of the prefix "decmach-tools dap: ", so the comparison covers the
      // prefix and the expected text and ignores what follows.
      EXPECT_EQ(reply["body"]["output"].get<std::string>().substr(0, expected.size() + 19),
                "decmach-tools dap: " + expected);
    } else {
      EXPECT_EQ(reply["request_seq"], 7);
      EXPECT_EQ(reply["success"], false);
      EXPECT_EQ(reply["message"].get<std::string>().substr(0, expected.size()), expected);
    }
    // Nothing ran: the program is still at its first word.
    EXPECT_EQ(replies[1]["body"]["stackFrames"][0]["line"], 1) << replies[1].dump();
    EXPECT_FALSE(server.done());
  }
}

// Numbers beyond 64 bits, or beyond the protocol's range, in a position.
TEST(ServersHostile, TheLanguageServerRangeChecksEveryNumber) {
  StringWriter out;
  LspServer server(out);
  std::string bytes = encodeFrame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                      encodeFrame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
                                  R"({"uri":"file:///a.s","text":"x: Jump x\n"}}})");
  // The third is 2^31, one more than the largest number the protocol allows in a position. The
  // others are too large for 64 bits, too large for a signed 64-bit integer, negative, or not
  // whole.
  const char* positions[] = {R"({"line":1e30,"character":0})", R"({"line":0,"character":18446744073709551615})",
                             R"({"line":2147483648,"character":0})", R"({"line":0,"character":-1})",
                             R"({"line":0.5,"character":0})"};
  // Initialize took id 1, and the id is raised before use, so the hover requests carry 2 to 6.
  int id = 1;
  for (const char* position : positions)
    bytes += encodeFrame(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                         R"(,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///a.s"},"position":)" +
                         position + "}}");
  serveBytes(bytes, server);
  int answered = 0;
  for (const json& reply : messagesIn(out.text)) {
    // Diagnostics for the opened document have no id, and id 1 is the reply to initialize; neither
    // is an answer to a hover.
    if (!reply.contains("id") || reply["id"] == 1) continue;
    ++answered;
    EXPECT_EQ(reply["error"]["code"], static_cast<int>(ErrorCode::InvalidParams)) << reply.dump();
  }
  // Without this count the loop would also pass if no hover had been answered.
  EXPECT_EQ(answered, 5);
}

// What the server keeps grows with a document, so a document past the
// bound is refused, saying so, and nothing of it is kept; a whole new text
// within the bound is taken again.
TEST(ServersHostile, TheLanguageServerRefusesDocumentsPastItsBound) {
  StringWriter out;
  LspServer server(out);
  FrameDecoder decoder;
  const auto send = [&](const json& message) {
    out.text.clear();
    decoder.feed(frameOf(message));
    while (auto f = decoder.next()) server.onFrame(*f);
    return messagesIn(out.text);
  };
  const json document = {{"uri", "file:///big.s"}};
  send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  std::string labels = "Halt\n";
  // The loop stops with the first line that takes the text past the bound, so the document is too
  // large by less than one line. Every line is valid, which leaves the size as the only thing to
  // report.
  for (int i = 0; labels.size() <= Document::kMostBytes; ++i) labels += "l" + std::to_string(i) + ": word 0\n";
  std::vector<json> replies = send({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                                    {"params", {{"textDocument", {{"uri", "file:///big.s"}, {"text", labels}}}}}});
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0]["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(replies[0]["params"]["diagnostics"][0]["message"],
            "this file is larger than 768 KiB, more than any program needs: the language server leaves it alone");
  replies = send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/documentSymbol"},
                  {"params", {{"textDocument", document}}}});
  ASSERT_EQ(replies.size(), 1u);
  // The request still succeeds, with an empty list, since no symbols of the refused text were
  // kept.
  EXPECT_EQ(replies[0]["result"], json::array());

  // An edit of a text that is not kept changes nothing; a whole text does.
  const json start = {{"line", 0}, {"character", 0}};
  // The range is empty, so this would insert an x at the start of the text. With no text kept
  // there is nothing to apply it to, and no diagnostics are published either.
  replies = send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                  {"params", {{"textDocument", document},
                              {"contentChanges", {{{"range", {{"start", start}, {"end", start}}}, {"text", "x"}}}}}}});
  EXPECT_EQ(replies.size(), 0u);
  // The cut falls after the first line end at or past byte 1000, so the text ends with a whole
  // line. That is 1003 bytes: the Halt and the labels l0 to l83.
  replies = send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                  {"params", {{"textDocument", document}, {"contentChanges", {{{"text", labels.substr(0, labels.find('\n', 1000) + 1)}}}}}}});
  ASSERT_EQ(replies.size(), 1u);
  // An empty list replaces the earlier one at the client, which takes the message about the size
  // away.
  EXPECT_EQ(replies[0]["params"]["diagnostics"], json::array());
  replies = send({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "textDocument/documentSymbol"},
                  {"params", {{"textDocument", document}}}});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_GT(replies[0]["result"].size(), 50u);
}

// A profile report is read with the messages' bound on nesting: a value
// nested deeply where a line number goes is not copied, just not counted.
TEST(ServersHostile, AProfileReportNestedDeeplyCountsNothing) {
  testing::TempDir dir;
  const std::string source = dir.write("p.s", "Halt\n");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The deep value stands once for the line and once for the count, so neither member can let it
  // through.
  for (const std::string& report :
       {R"({"lines":[{"file":"p.s","line":)" + deep + R"(,"count":1}]})",
        R"({"lines":[{"file":"p.s","line":1,"count":)" + deep + "}]}"}) {
    dir.write("profile.json", report);
    EXPECT_TRUE(readLineCounts("profile.json", dir.path(), source).empty());
  }
  // The same report with plain numbers gives an entry. This shows that the empty results above
  // come from the nesting, not from a file that was not found or a path that did not match.
  dir.write("profile.json", R"({"lines":[{"file":"p.s","line":1,"count":7}]})");
  EXPECT_EQ(readLineCounts("profile.json", dir.path(), source).size(), 1u) << "a shallow one counts";
}

}  // namespace
}  // namespace decmach::servers
