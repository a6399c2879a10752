// JSON-RPC 2.0 over framed messages: requests and notifications go to the
// handler registered for their method; every request gets exactly one
// response, an error response when the message is malformed, the method is
// unknown, the parameters do not fit or the handler fails.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "servers/jsonrpc/message_stream.h"

namespace decmach::servers {

enum class ErrorCode : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  ServerNotInitialized = -32002,
  RequestFailed = -32803,
};

// Thrown by a handler to answer with this error.
class RpcError : public std::runtime_error {
 public:
  RpcError(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

class Dispatcher {
 public:
  using RequestHandler = std::function<json(const json& params)>;
  using NotificationHandler = std::function<void(const json& params)>;
  // Says whether a method may run now; an error stops it (a request gets the
  // error as its response, a notification is dropped).
  using Gate = std::function<std::optional<RpcError>(const std::string& method)>;

  explicit Dispatcher(MessageWriter& out) : out_(out) {}

  void onRequest(const std::string& method, RequestHandler handler);
  void onNotification(const std::string& method, NotificationHandler handler);
  void setGate(Gate gate) { gate_ = std::move(gate); }

  void dispatch(const Frame& frame);

  // A notification from the server to the client.
  void notify(const std::string& method, json params);

 private:
  void respondError(const json& id, ErrorCode code, const std::string& message);
  void handle(const json& message);

  MessageWriter& out_;
  std::map<std::string, RequestHandler, std::less<>> requests_;
  std::map<std::string, NotificationHandler, std::less<>> notifications_;
  Gate gate_;
};

}  // namespace decmach::servers
