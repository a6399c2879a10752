// decmach-tools lsp and dap as an editor runs them: a child process on pipes, ending
// cleanly on exit or when its input closes, whatever bytes come in.
#ifdef DECMACH_TOOLS_BINARY
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/process.h"
#include "tests/support/protocol_client.h"

namespace decmach::testing {
namespace {

using namespace std::chrono_literals;

// Runs the language server and the debug adapter as child processes, sends them framed JSON
// messages and checks their replies and exit status. The full sessions wait for a reply or event
// before they send what depends on it; the short runs hand over the whole input at once and let it
// end, in places inside a frame. Status 0 stands for an orderly end or closed input, 1 for an LSP
// exit with no shutdown before it, and 2 for arguments that are not accepted.
TEST(ToolsLspProcess, ASessionOverPipesEndsWithStatusZeroAfterShutdownAndExit) {
  ChildProcess server({DECMACH_TOOLS_BINARY, "lsp", "--stdio"});
  server.write(frameOf(request(1, "initialize", {{"processId", nullptr}, {"capabilities", json::object()}})));
  ASSERT_TRUE(server.waitForOutput("\"id\":1", 10s));
  server.write(frameOf(notification("initialized")));
  server.write(frameOf(notification(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", "file:///a.s"}, {"languageId", "decmach"}, {"version", 1}, {"text", "Jump x\n"}}}})));
  ASSERT_TRUE(server.waitForOutput("publishDiagnostics", 10s));
  // The frame is well formed, with a length of 3 for three bytes; just the body is no JSON. The
  // server can therefore find the next frame, and it answers this one with the JSON-RPC parse
  // error -32700.
  server.write("Content-Length: 3\r\n\r\n{{{");  // garbage, answered and survived
  server.write(frameOf(request(2, "shutdown", nullptr)));
  ASSERT_TRUE(server.waitForOutput("\"id\":2", 10s));
  server.write(frameOf(notification("exit")));
  const ProcessResult r = server.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<json> out = messagesIn(r.out);
  // In order: the initialize reply, the diagnostics, the parse error and the shutdown reply. The
  // notifications initialized and exit get no answer.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1]["params"]["diagnostics"][0]["message"], "undefined label 'x'");
  EXPECT_EQ(out[2]["error"]["code"], -32700);
  EXPECT_EQ(out[3]["result"], nullptr);
}

TEST(ToolsLspProcess, InputThatEndsAnywhereEndsTheServerCleanly) {
  const std::string whole = frameOf(request(1, "initialize", {{"capabilities", json::object()}}));
  // Nothing, a frame cut early, a frame one byte short, a whole frame, and bytes that are no
  // frame. The last string is given its length because it starts with a 0 byte, where a plain
  // literal would end.
  for (const std::string& input : {std::string(), whole.substr(0, 10), whole.substr(0, whole.size() - 1), whole,
                                   std::string("\x00\xff garbage without end", 21)}) {
    SCOPED_TRACE(input);
    const ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "lsp"}, withInput(input));
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the complete frame is answered; a partial one is dropped without a reply.
    EXPECT_EQ(messagesIn(r.out).size(), input == whole ? 1u : 0u);
  }
  const ProcessResult abrupt =
      runProcess({DECMACH_TOOLS_BINARY, "lsp"}, withInput(whole + frameOf(notification("exit"))));
  EXPECT_EQ(abrupt.status, 1);
  EXPECT_EQ(runProcess({DECMACH_TOOLS_BINARY, "lsp", "extra"}).status, 2);
}

json dapRequest(int seq, const std::string& command, json arguments = json::object()) {
  return {{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", std::move(arguments)}};
}

TEST(ToolsDapProcess, ADebugSessionOverPipesRunsTheProgramAndEndsOnDisconnect) {
  TempDir dir;
  const std::string source = dir.write("p.s", "Call ReadNumber\nCall PrintNumber\nHalt\n");
  ChildProcess adapter({DECMACH_TOOLS_BINARY, "dap"});
  adapter.write(frameOf(dapRequest(1, "initialize", {{"adapterID", "decmach"}})));
  adapter.write(frameOf(dapRequest(2, "launch", {{"program", source}, {"input", "7"}})));
  adapter.write(frameOf(dapRequest(3, "configurationDone")));
  // The adapter stops at the halt before it ends the session, so a continue is needed to reach the
  // terminated event.
  ASSERT_TRUE(adapter.waitForOutput("\"reason\":\"halt\"", 10s));
  adapter.write(frameOf(dapRequest(4, "continue")));
  ASSERT_TRUE(adapter.waitForOutput("\"terminated\"", 10s));
  adapter.write(frameOf(dapRequest(5, "disconnect")));
  const ProcessResult r = adapter.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  // The program's output arrives as an event among the replies, so the messages are searched for
  // one whose output is exactly the 7 given as input.
  bool printed = false;
  for (const json& m : messagesIn(r.out)) {
    // Responses have no "event": look the keys up without asserting they are there.
    printed = printed || (m.value("event", "") == "output" && m.contains("body") &&
                          m["body"].value("output", "") == "7");
  }
  EXPECT_TRUE(printed) << r.out;
}

TEST(ToolsDapProcess, InputThatEndsMidSessionEndsTheAdapter) {
  const std::string whole = frameOf(dapRequest(1, "initialize"));
  // Besides cut and whole frames, bare line ends: header ends with no length before them.
  for (const std::string& input : {std::string(), whole.substr(0, 7), whole, std::string("\r\n\r\n\r\n")}) {
    const ProcessResult r = runProcess({DECMACH_TOOLS_BINARY, "dap"}, withInput(input));
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(runProcess({DECMACH_TOOLS_BINARY, "dap", "--bogus"}).status, 2);
}

}  // namespace
}  // namespace decmach::testing
#endif  // DECMACH_TOOLS_BINARY
