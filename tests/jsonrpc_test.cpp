// The message layer of both servers: frames split out of a byte stream in any
// pieces, bad frames skipped without losing the ones behind them, and the
// JSON-RPC error responses.
#include <gtest/gtest.h>

#include "servers/jsonrpc/dispatcher.h"
#include "servers/jsonrpc/framing.h"
#include "tests/support/protocol_client.h"

namespace decmach::servers {
namespace {

using testing::messagesIn;

// Cuts the stream into pieces of `piece` bytes and empties the decoder after each one, so frames
// are collected as soon as they complete. A piece of 0 would loop forever.
std::vector<Frame> decodeAll(std::string_view bytes, std::size_t piece) {
  FrameDecoder decoder;
  std::vector<Frame> frames;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // The last substr is cut to what is left, so `bytes` need not be a multiple of `piece`.
    decoder.feed(bytes.substr(at, piece));
    while (auto f = decoder.next()) frames.push_back(*f);
  }
  // The streams passed in end on a frame boundary, so bytes left over here would mean that the
  // decoder got a length wrong.
  EXPECT_FALSE(decoder.holdsPartialFrame());
  return frames;
}

TEST(JsonRpcFraming, MessagesSurviveAnySplitOfTheStream) {
  // The second frame is written by hand: lower-case header name, two blanks before the number and
  // a further header line. The last body contains a blank line itself, so a decoder that looked
  // for CR LF CR LF instead of counting the length would cut it short.
  const std::string bytes = encodeFrame("{\"a\":1}") +
                            "content-length:  2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n[]" +
                            encodeFrame("") + encodeFrame("\"\r\n\r\n\"");
  // Pieces of 1 split between the CR and LF of the header's end. A piece of bytes.size() delivers
  // all four frames in one feed, so next() has to be called until it has no more.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, bytes.size()}) {
    SCOPED_TRACE(piece);
    const std::vector<Frame> frames = decodeAll(bytes, piece);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].body, "{\"a\":1}");
    EXPECT_EQ(frames[1].body, "[]");
    EXPECT_EQ(frames[2].body, "");
    EXPECT_EQ(frames[3].body, "\"\r\n\r\n\"");
    for (const Frame& f : frames) EXPECT_FALSE(f.malformed);
  }
}

TEST(JsonRpcFraming, ABadHeaderIsReportedAndTheNextMessageStillArrives) {
  // The last length consists of digits only, but it is far too large and gets the same message as
  // a word or a negative number.
  const struct {
    std::string header;
    std::string error;
  } cases[] = {
      {"Content-Type: text\r\n\r\n", "header without Content-Length"},
      {"Content-Length: twelve\r\n\r\n", "Content-Length is not a number"},
      {"Content-Length: -3\r\n\r\n", "Content-Length is not a number"},
      {"Content-Length 3\r\n\r\n", "header line without a ':'"},
      {"Content-Length: 9999999999999\r\n\r\n", "Content-Length is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::vector<Frame> frames = decodeAll(c.header + encodeFrame("{}"), 3);
    // Exactly two frames: the bad header counts as one, and its closing blank line is where the
    // decoder picks up the stream again.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].malformed);
    EXPECT_EQ(frames[0].error, c.error);
    EXPECT_EQ(frames[1].body, "{}");
  }
}

TEST(JsonRpcFraming, OversizedBodiesAreSkippedAndEndlessHeadersDropped) {
  FrameDecoder decoder;
  // One byte over the limit, the smallest body that is refused.
  const std::size_t size = FrameDecoder::kMaxBody + 1;
  decoder.feed("Content-Length: " + std::to_string(size) + "\r\n\r\n");
  auto first = decoder.next();
  // The refusal comes with the header alone, before a single body byte has been fed.
  ASSERT_TRUE(first && first->malformed);
  const std::string chunk(1 << 20, 'x');
  // Exactly `size` bytes must follow, because the decoder still has to skip the announced body.
  // The last chunk is shortened; surplus bytes would end up in front of the next header.
  for (std::size_t sent = 0; sent < size; sent += chunk.size())
    decoder.feed(std::string_view(chunk).substr(0, std::min(chunk.size(), size - sent)));
  // The skipped body yields no second frame, as its error has been reported already.
  EXPECT_FALSE(decoder.next());
  decoder.feed(encodeFrame("{}"));
  auto second = decoder.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "{}");

  FrameDecoder endless;
  // No line end at all: the decoder has to give up by length instead of buffering on.
  endless.feed(std::string(FrameDecoder::kMaxHeader + 10, 'h'));
  auto dropped = endless.next();
  ASSERT_TRUE(dropped && dropped->malformed);
  endless.feed("\r\n\r\n" + encodeFrame("7"));
  // Only the last frame is checked, so the test leaves open whether the remains of the dropped
  // header are reported once more.
  std::vector<Frame> rest;
  while (auto f = endless.next()) rest.push_back(*f);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back().body, "7");
}

// A dispatcher whose replies land in a string. The order of the members matters: the writer is
// built on the output and the dispatcher on the writer.
struct Exchange {
  StringWriter output;
  MessageWriter writer{output};
  Dispatcher dispatcher{writer};
  std::vector<json> send(std::string_view body) {
    // Without this the replies to earlier messages would be returned again.
    output.text.clear();
    dispatcher.dispatch(Frame{false, std::string(body), ""});
    return messagesIn(output.text);
  }
};

TEST(JsonRpcDispatch, EveryBadRequestGetsItsErrorResponse) {
  Exchange x;
  // With params {} the at() throws for the missing key, which the dispatcher has to answer with
  // -32602.
  x.dispatcher.onRequest("echo", [](const json& p) { return p.at("value"); });
  // The return type is spelled out because a body that only throws would be deduced as void. This
  // exception is not about the params, so it becomes -32603.
  x.dispatcher.onRequest("fails", [](const json&) -> json { throw std::runtime_error("broken"); });
  // The id is echoed where the request has a usable one. It is null for text that does not parse,
  // for an array and for an id that is an object.
  const struct {
    std::string body;
    json id;
    int code;
  } cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":1,", nullptr, -32700},
      {"[1,2]", nullptr, -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":2}", 2, -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":7}", 3, -32600},
      {"{\"jsonrpc\":\"1.0\",\"id\":4,\"method\":\"echo\"}", 4, -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"echo\"}", nullptr, -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"nope\"}", "s", -32601},
      {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"echo\",\"params\":{}}", 6, -32602},
      {"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"echo\",\"params\":5}", 7, -32600},
      {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"fails\"}", 8, -32603},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::vector<json> out = x.send(c.body);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["id"], c.id);
    EXPECT_EQ(out[0]["error"]["code"], c.code);
  }
  // The same dispatcher has been through all the failures above and must still serve a good
  // request.
  const std::vector<json> ok = x.send(R"({"jsonrpc":"2.0","id":9,"method":"echo","params":{"value":[1]}})");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0]["result"], json::array({1}));
}

TEST(JsonRpcDispatch, NotificationsAndResponsesAreNeverAnswered) {
  Exchange x;
  int seen = 0;
  x.dispatcher.onNotification("ping", [&](const json& p) { seen += p.at("n").get<int>(); });
  EXPECT_TRUE(x.send(R"({"jsonrpc":"2.0","method":"ping","params":{"n":2}})").empty());
  // get<int>() throws on the string before anything is added to `seen`, and the failure stays
  // without a reply.
  EXPECT_TRUE(x.send(R"({"jsonrpc":"2.0","method":"ping","params":{"n":"two"}})").empty());
  EXPECT_TRUE(x.send(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})").empty());
  // An id without a method, but with a result, is a response and not a request.
  EXPECT_TRUE(x.send(R"({"jsonrpc":"2.0","id":5,"result":null})").empty());
  EXPECT_TRUE(x.send(R"({"jsonrpc":"2.0","method":"ping","params":3})").empty());
  EXPECT_TRUE(x.send(R"({"jsonrpc":"1.0","method":"ping"})").empty());
  EXPECT_TRUE(x.send(R"({"jsonrpc":"2.0","method":4})").empty());
  // Only the first ping counted: those with a string for n, with params 3 and with version 1.0
  // added nothing.
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace decmach::servers
