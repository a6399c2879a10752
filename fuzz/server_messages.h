// What the servers' fuzz targets share: ending the process when a promise is
// broken, a message's body handed to a server as one frame, the messages a
// server sent (every frame well-formed JSON, none left partial) and the input
// taken a line at a time.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "servers/jsonrpc/framing.h"

namespace decmach::fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

template <typename Server>
void deliver(Server& server, servers::FrameDecoder& decoder, const std::string& body) {
  decoder.feed(servers::encodeFrame(body));
  while (auto frame = decoder.next()) server.onFrame(*frame);
}

inline std::vector<nlohmann::json> sentMessages(const std::string& bytes) {
  servers::FrameDecoder replies;
  replies.feed(bytes);
  std::vector<nlohmann::json> messages;
  while (auto frame = replies.next()) {
    check(!frame->malformed);
    messages.push_back(nlohmann::json::parse(frame->body));
  }
  check(!replies.holdsPartialFrame());
  return messages;
}

// The first line of `rest`, without its line end, taken off it.
inline std::string takeLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string line(rest.substr(0, end));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

}  // namespace decmach::fuzz
