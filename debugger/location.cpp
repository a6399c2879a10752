#include "debugger/location.h"

#include <charconv>

namespace decmach::debugger {

namespace {

// FILE:LINE: a colon followed by digits only, with something before it.
bool splitFileLine(std::string_view text, std::string_view& file, std::size_t& line) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  const std::string_view digits = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  file = text.substr(0, colon);
  return true;
}

}  // namespace

std::optional<Word> resolveLocation(std::string_view text, const ProgramSymbols& symbols,
                                    const StateView& state, std::string& error) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    error = "a location is missing";
    return std::nullopt;
  }
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  std::string_view file;
  std::size_t line = 0;
  if (splitFileLine(text, file, line)) {
    if (!symbols.hasLineTable()) {
      error = "the program text has no line table, so " + std::string(text) + " names no address";
      return std::nullopt;
    }
    const std::optional<Word> address = symbols.addressOfLine(file, line);
    if (!address) error = "no word of the program comes from " + std::string(text) + " or a later line";
    return address;
  }
  const std::optional<Expression> e = Expression::parse(text, symbols, error);
  if (!e) return std::nullopt;
  const std::optional<Word> value = e->evaluate(state, error);
  if (!value) return std::nullopt;
  if (!inMemory(*value)) {
    error = std::string(text) + " is " + std::to_string(*value) + ", not an address 0..899";
    return std::nullopt;
  }
  return value;
}

}  // namespace decmach::debugger
