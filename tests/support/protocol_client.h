// Talking to the servers through their framing, for the protocol tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "servers/jsonrpc/framing.h"

namespace decmach::testing {

using nlohmann::json;

inline std::string frameOf(const json& message) { return servers::encodeFrame(message.dump()); }

// The messages in a server's output; a frame that does not decode fails the test.
std::vector<json> messagesIn(std::string_view bytes);

// JSON-RPC messages of a client.
inline json request(int id, const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}
inline json notification(const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The response with this id among the messages; a null json when there is none.
json responseTo(const std::vector<json>& messages, int id);

}  // namespace decmach::testing
