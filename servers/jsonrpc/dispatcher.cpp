/*
 * Takes one frame through parsing, shape checks, the gate and the handler lookup, and writes the
 * outcome as a response. dispatch deals with bytes that are not usable JSON, and handle does the
 * rest. The presence of an id decides whether the sender is answered once the method is known to
 * be there. Handlers report failure by throwing, and handle turns each kind of exception into an
 * error code.
 */
#include "servers/jsonrpc/dispatcher.h"

#include "servers/jsonrpc/message_fields.h"

namespace decmach::servers {

// Registering a method again replaces its earlier handler.
void Dispatcher::onRequest(const std::string& method, RequestHandler handler) {
  requests_[method] = std::move(handler);
}

void Dispatcher::onNotification(const std::string& method, NotificationHandler handler) {
  notifications_[method] = std::move(handler);
}

void Dispatcher::notify(const std::string& method, json params) {
  out_.send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void Dispatcher::respondError(const json& id, ErrorCode code, const std::string& message) {
  out_.send({{"jsonrpc", "2.0"},
             {"id", id},
             {"error", {{"code", static_cast<int>(code)}, {"message", message}}}});
}

void Dispatcher::dispatch(const Frame& frame) {
  // No id could be read from such a frame, so the error carries a null one.
  if (frame.malformed) return respondError(nullptr, ErrorCode::ParseError, frame.error);
  std::string error;
  const std::optional<json> message = parseMessage(frame.body, error);
  if (!message) return respondError(nullptr, ErrorCode::ParseError, error);
  handle(*message);
}

void Dispatcher::handle(const json& message) {
  if (!message.is_object()) return respondError(nullptr, ErrorCode::InvalidRequest, "a message is a JSON object");
  const auto id = message.find("id");
  // Presence alone makes a request: an explicit null id is still answered, with null as its id.
  const bool hasId = id != message.end();
  if (hasId && !id->is_number_integer() && !id->is_string() && !id->is_null())
    return respondError(nullptr, ErrorCode::InvalidRequest, "an id is a number or a string");
  const json idValue = hasId ? *id : json(nullptr);
  const auto method = message.find("method");
  if (method == message.end()) {
    // A response to a request of ours (the server sends none that need one).
    if (hasId && (message.contains("result") || message.contains("error"))) return;
    // Without a method the message does not count as a notification, so it is answered even when
    // it has no id.
    return respondError(idValue, ErrorCode::InvalidRequest, "a request needs a method");
  }
  // A notification is never answered, not even when it is malformed.
  auto invalid = [&](const char* why) {
    if (hasId) respondError(idValue, ErrorCode::InvalidRequest, why);
  };
  if (!method->is_string()) return invalid("the method is a string");
  if (message.value("jsonrpc", json()) != "2.0") return invalid("jsonrpc must be \"2.0\"");
  const std::string name = method->get<std::string>();
  const auto paramsAt = message.find("params");
  const json none;
  // Both branches are const lvalues, so this binds without copying the parameters. Absent params
  // reach the handler as null, which the field readers refuse as not an object.
  const json& params = paramsAt == message.end() ? none : *paramsAt;
  if (!params.is_null() && !params.is_object() && !params.is_array())
    return invalid("params are an object or an array");

  // The gate runs before the lookup, so a method it refuses gets the gate's error even if no
  // handler is registered for it.
  if (gate_) {
    if (const std::optional<RpcError> refused = gate_(name)) {
      if (hasId) respondError(idValue, refused->code(), refused->what());
      return;
    }
  }
  // The order of the catches matters: the three specific types also derive from std::exception, so
  // that clause has to come last or it would report them all as internal errors.
  try {
    if (!hasId) {
      const auto handler = notifications_.find(name);
      if (handler != notifications_.end()) handler->second(params);
      return;  // an unknown notification is ignored, as the protocol asks
    }
    const auto handler = requests_.find(name);
    if (handler == requests_.end())
      return respondError(idValue, ErrorCode::MethodNotFound, "unknown method " + name);
    // The handler finishes before anything is sent here, so one that throws yields just the error
    // response. Notifications it sends while running go out ahead of its result.
    json result = handler->second(params);
    out_.send({{"jsonrpc", "2.0"}, {"id", idValue}, {"result", std::move(result)}});
  } catch (const RpcError& e) {
    if (hasId) respondError(idValue, e.code(), e.what());
  } catch (const FieldError& e) {
    if (hasId) respondError(idValue, ErrorCode::InvalidParams, std::string("invalid params: ") + e.what());
  } catch (const json::exception& e) {
    // Parameters of the wrong shape: a missing member, a string for a number.
    if (hasId) respondError(idValue, ErrorCode::InvalidParams, std::string("invalid params: ") + e.what());
  } catch (const std::exception& e) {
    if (hasId) respondError(idValue, ErrorCode::InternalError, e.what());
  }
}

}  // namespace decmach::servers
