// Fuzz target: the debug adapter's requests. The input is message bodies,
// one a line, JSON of any shape (or none), sent after a session has been
// initialized and launched on a small program; each is followed by a few of
// the adapter's slices of work. The adapter must go on until a disconnect:
// nothing it sends may be malformed, a request that names a whole-number seq
// gets exactly one response to it, and nothing ends the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fuzz/server_messages.h"
#include "servers/dap/dap_server.h"
#include "servers/jsonrpc/message_fields.h"

namespace {

using namespace decmach;
using namespace decmach::servers;
using namespace decmach::fuzz;
using nlohmann::json;

// Writes the program a session launches; it is removed once launched (the
// adapter has read it by then).
std::string writeProgram() {
  std::string name = "/tmp/decmach-fuzz-dap-" + std::to_string(::getpid()) + ".s";
  std::FILE* f = std::fopen(name.c_str(), "w");
  check(f != nullptr);
  std::fputs("main: Call ReadNumber\n Call PrintNumber\n JumpIfZero spin\n Jump main\nspin: Jump spin\n", f);
  std::fclose(f);
  return name;
}

// The responses in `bytes` to the request `seq`; every frame must be JSON.
int responsesTo(const std::string& bytes, std::int64_t seq) {
  int responses = 0;
  for (const json& m : sentMessages(bytes))
    if (m.value("type", "") == "response" && m["request_seq"] == seq) ++responses;
  return responses;
}

// The seq of a request that the adapter must answer, or -1.
std::int64_t answerableSeq(std::string_view body) {
  // (A message nested too deeply is not read: it is skipped.)
  std::string error;
  const json m = parseMessage(body, error).value_or(json());
  if (!m.is_object() || m.value("type", json()) != "request") return -1;
  const auto seq = m.find("seq");
  if (seq == m.end() || !seq->is_number_integer()) return -1;
  if (seq->is_number_unsigned())
    return seq->get<std::uint64_t>() < (std::uint64_t{1} << 53) ? static_cast<std::int64_t>(seq->get<std::uint64_t>()) : -1;
  const std::int64_t value = seq->get<std::int64_t>();
  return value >= 0 && value < (std::int64_t{1} << 53) ? value : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StringWriter out;
  DapServer server(out);
  const auto feed = [&](const std::string& body) {
    out.text.clear();
    FrameDecoder decoder;
    deliver(server, decoder, body);
    for (int i = 0; i < 3 && server.busy() && !server.done(); ++i) server.work();
  };
  feed(R"({"seq":1,"type":"request","command":"initialize","arguments":{}})");
  const std::string program = writeProgram();
  feed(json({{"seq", 2}, {"type", "request"}, {"command", "launch"},
             {"arguments", {{"program", program}, {"input", "3\n0\n"}}}})
           .dump());
  ::unlink(program.c_str());
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // At most 64 messages: each may start a run.
  for (int messages = 0; messages < 64 && !rest.empty() && !server.done(); ++messages) {
    const std::string body = takeLine(rest);
    feed(body);
    const std::int64_t seq = answerableSeq(body);
    // A pause may be answered later, once a slice ends; all others at once.
    const int responses = responsesTo(out.text, seq);
    if (seq >= 0 && body.find("pause") == std::string::npos) check(responses == 1);
  }
  return 0;
}
