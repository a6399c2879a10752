// What both servers take from a message: its JSON, parsed with a bound on
// nesting (deeper values are refused while parsing, so nothing deep is ever
// built, copied or printed), and its fields, each checked for its type and
// range in one place. A field of the wrong type or outside its range throws
// FieldError, naming the field; each server answers that as a bad request.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace decmach::servers {

using nlohmann::json;

// Objects and arrays within objects and arrays: far more than either
// protocol uses.
inline constexpr int kMostJsonDepth = 64;

// The largest whole number a field may hold by default: 2^53 - 1, the
// largest that every client's JSON keeps exact.
inline constexpr std::int64_t kMostFieldInteger = (std::int64_t{1} << 53) - 1;

// The JSON in `body`, or nothing with `error` saying why not.
std::optional<json> parseMessage(std::string_view body, std::string& error);

class FieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `value` as a whole number within least..most.
std::int64_t integerValue(const json& value, std::string_view name, std::int64_t least = 0,
                          std::int64_t most = kMostFieldInteger);

// The field `name` of `object` (which must be an object). Absent or null,
// it is `fallback`, or an error when there is none.
std::int64_t integerField(const json& object, std::string_view name, std::int64_t least, std::int64_t most,
                          std::optional<std::int64_t> fallback = std::nullopt);
std::string stringField(const json& object, std::string_view name,
                        std::optional<std::string_view> fallback = std::nullopt);
bool boolField(const json& object, std::string_view name, std::optional<bool> fallback = std::nullopt);
// An object or an array field; absent or null, an empty one (when
// `required` is false) or an error.
const json& objectField(const json& object, std::string_view name, bool required = true);
const json& arrayField(const json& object, std::string_view name, bool required = true);
// Whether the field is there and not null.
bool hasField(const json& object, std::string_view name);

}  // namespace decmach::servers
