// The language server on a source full of errors: the time of a keystroke
// (an incremental change, the source indexed again and its diagnostics
// published), the bytes published per keystroke and the peak memory of the
// process. Without LINES it measures a source of 50 000 lines and then the
// largest the server takes (Document::kMostBytes). Run it from a Release build:
//   build/decmach-lsp-bench [LINES] [KEYSTROKES]
#include <sys/resource.h>

#include <algorithm>
#include <string_view>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "servers/jsonrpc/framing.h"
#include "servers/lsp/lsp_server.h"
#include "streams/output_buffer.h"

namespace {

using nlohmann::json;

// Counts what the server writes and keeps none of it.
class CountingWriter : public decmach::ByteWriter {
 public:
  bool write(const char*, std::size_t size) override {
    count += size;
    return true;
  }
  std::size_t count = 0;
};

std::string frame(const json& message) { return decmach::servers::encodeFrame(message.dump()); }

constexpr std::size_t keystrokeRoom = 64;  // the letters typed stay within the bound

}  // namespace

namespace {

// Four kinds of error in turn: an unknown mnemonic, an undefined label, an
// operand out of range, a bad label; `lines` of them, or as many as fit in
// `mostBytes`.
std::string errorSource(long lines, std::size_t mostBytes) {
  const char* const kinds[] = {"        Lod 5\n", "        Jump nowhere\n", "        org 1000\n", "9x: Halt\n"};
  std::string text;
  for (long i = 0; lines < 0 || i < lines; ++i) {
    const std::string_view next = kinds[i % 4];
    if (lines < 0 && text.size() + next.size() + keystrokeRoom > mostBytes) break;
    text += next;
  }
  return text;
}

}  // namespace

int measure(std::string text, int keystrokes);

int main(int argc, char** argv) {
  const int keystrokes = argc > 2 ? std::atoi(argv[2]) : 20;
  if (argc > 1) return measure(errorSource(std::atol(argv[1]), 0), keystrokes);
  // The smaller one first: the peak memory is the process's so far.
  measure(errorSource(50000, 0), keystrokes);
  return measure(errorSource(-1, decmach::servers::Document::kMostBytes), keystrokes);
}

int measure(std::string text, int keystrokes) {
  const auto lines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  const std::size_t size = text.size();

  CountingWriter out;
  decmach::servers::LspServer server(out);
  decmach::servers::FrameDecoder decoder;
  auto send = [&](const json& message) {
    decoder.feed(frame(message));
    while (auto f = decoder.next()) server.onFrame(*f);
  };
  send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", json::object()}}}});
  send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/didOpen"},
        {"params", {{"textDocument", {{"uri", "file:///bench.s"}, {"languageId", "decmach"}, {"version", 1}, {"text", text}}}}}});
  text.clear();
  text.shrink_to_fit();

  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int k = 0; k < keystrokes; ++k) {
    // A letter typed at the end of the middle line.
    const json position = {{"line", lines / 2}, {"character", 13 + k}};
    json edit = {{"range", {{"start", position}, {"end", position}}}, {"text", "x"}};
    json params = {{"textDocument", {{"uri", "file:///bench.s"}, {"version", k + 2}}},
                   {"contentChanges", json::array({edit})}};
    const json change = {{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", params}};
    const std::string framed = frame(change);
    const std::size_t before = out.count;
    const auto start = std::chrono::steady_clock::now();
    decoder.feed(framed);
    while (auto f = decoder.next()) server.onFrame(*f);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    bytes = out.count - before;
  }
  std::sort(ms.begin(), ms.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld lines (%zu bytes), %d keystrokes: median %.1f ms, worst %.1f ms, %zu bytes published per keystroke, "
              "peak memory %.1f MB%s\n",
              lines, size, keystrokes, ms[ms.size() / 2], ms.back(), bytes,
              static_cast<double>(usage.ru_maxrss) / 1024.0,
              size > decmach::servers::Document::kMostBytes ? " (refused: too large)" : "");
  return 0;
}
