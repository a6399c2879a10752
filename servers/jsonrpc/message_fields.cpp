/*
 * Parses message bodies under a nesting limit and reads typed fields out of them. The field
 * readers all go through find, which treats null as absent, and then either use the fallback, fail
 * as missing, or check the type. Failures while parsing come back through `error`, while failures
 * in a field are thrown as FieldError.
 */
#include "servers/jsonrpc/message_fields.h"

namespace decmach::servers {

namespace {

const json& emptyObject() {
  // Static, because objectField hands out a reference to it that must outlive the call.
  static const json empty = json::object();
  return empty;
}
const json& emptyArray() {
  static const json empty = json::array();
  return empty;
}

std::string named(std::string_view name) { return "'" + std::string(name) + "'"; }

// The field, or nullptr when absent or null.
const json* find(const json& object, std::string_view name) {
  if (!object.is_object()) throw FieldError("a message's part that holds " + named(name) + " is not an object");
  const auto at = object.find(name);
  if (at == object.end() || at->is_null()) return nullptr;
  return &*at;
}

}  // namespace

std::optional<json> parseMessage(std::string_view body, std::string& error) {
  bool tooDeep = false;
  // Called as each value starts and ends; a container that starts deeper
  // than the limit is dropped unbuilt, and so is everything in it.
  const json::parser_callback_t bound = [&tooDeep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMostJsonDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  // The final false turns exceptions off: a syntax error gives a discarded value instead of a
  // throw.
  json value = json::parse(body, bound, false);
  // Tested first, because dropping an inner container can leave an outer value that looks complete
  // but lacks a part.
  if (tooDeep) {
    error = "the message is nested more than " + std::to_string(kMostJsonDepth) + " deep";
    return std::nullopt;
  }
  if (value.is_discarded()) {
    error = "the message is not JSON";
    return std::nullopt;
  }
  return value;
}

std::int64_t integerValue(const json& value, std::string_view name, std::int64_t least, std::int64_t most) {
  const std::string range = " (" + std::to_string(least) + ".." + std::to_string(most) + ")";
  // A number written as 5.0 is held as floating point and is refused here too.
  if (!value.is_number_integer()) throw FieldError(named(name) + " is not a whole number" + range);
  // Compared in the type it is held in: no conversion out of range.
  const bool inRange = value.is_number_unsigned()
                           ? most >= 0 && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(most) &&
                                 (least <= 0 || value.get<std::uint64_t>() >= static_cast<std::uint64_t>(least))
                           : value.get<std::int64_t>() >= least && value.get<std::int64_t>() <= most;
  if (!inRange) throw FieldError(named(name) + " is out of range" + range);
  return value.is_number_unsigned() ? static_cast<std::int64_t>(value.get<std::uint64_t>()) : value.get<std::int64_t>();
}

std::int64_t integerField(const json& object, std::string_view name, std::int64_t least, std::int64_t most,
                          std::optional<std::int64_t> fallback) {
  const json* value = find(object, name);
  if (value == nullptr) {
    if (!fallback) throw FieldError(named(name) + " is missing");
    // The fallback is returned as it is, without a range check, so a caller may pass a value
    // outside least..most to mark absence.
    return *fallback;
  }
  return integerValue(*value, name, least, most);
}

std::string stringField(const json& object, std::string_view name, std::optional<std::string_view> fallback) {
  const json* value = find(object, name);
  if (value == nullptr) {
    if (!fallback) throw FieldError(named(name) + " is missing");
    return std::string(*fallback);
  }
  if (!value->is_string()) throw FieldError(named(name) + " is not a string");
  return value->get<std::string>();
}

bool boolField(const json& object, std::string_view name, std::optional<bool> fallback) {
  const json* value = find(object, name);
  if (value == nullptr) {
    if (!fallback) throw FieldError(named(name) + " is missing");
    return *fallback;
  }
  if (!value->is_boolean()) throw FieldError(named(name) + " is not true or false");
  return value->get<bool>();
}

// The result refers into `object` or to the shared empty object, so `object` must outlive its use.
// `required` governs absence only: a present value of another type throws either way.
const json& objectField(const json& object, std::string_view name, bool required) {
  const json* value = find(object, name);
  if (value == nullptr) {
    if (required) throw FieldError(named(name) + " is missing");
    return emptyObject();
  }
  if (!value->is_object()) throw FieldError(named(name) + " is not an object");
  return *value;
}

const json& arrayField(const json& object, std::string_view name, bool required) {
  const json* value = find(object, name);
  if (value == nullptr) {
    if (required) throw FieldError(named(name) + " is missing");
    return emptyArray();
  }
  if (!value->is_array()) throw FieldError(named(name) + " is not an array");
  return *value;
}

// Still throws when `object` itself is not an object, and does not check the field's type.
bool hasField(const json& object, std::string_view name) { return find(object, name) != nullptr; }

}  // namespace decmach::servers
