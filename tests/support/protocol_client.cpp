/*
 * Splits a server's output bytes into JSON messages and finds the reply to one request among them.
 */
#include "tests/support/protocol_client.h"

#include <gtest/gtest.h>

namespace decmach::testing {

std::vector<json> messagesIn(std::string_view bytes) {
  servers::FrameDecoder decoder;
  decoder.feed(bytes);
  std::vector<json> messages;
  while (auto frame = decoder.next()) {
    EXPECT_FALSE(frame->malformed) << frame->error;
    // With exceptions off, bad JSON becomes a discarded value, so the check below can report the
    // body.
    messages.push_back(json::parse(frame->body, nullptr, false));
    EXPECT_FALSE(messages.back().is_discarded()) << frame->body;
  }
  EXPECT_FALSE(decoder.holdsPartialFrame()) << "the output ends inside a message";
  return messages;
}

json responseTo(const std::vector<json>& messages, int id) {
  // A request from the server may carry the same id, so a message with a method is passed over.
  for (const json& m : messages)
    if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
  return nullptr;
}

}  // namespace decmach::testing
