#include "debugger/location.h"

#include <cctype>

#include "assembler/location.h"

namespace decmach::debugger {

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Whether a word of `text` is acc, pc or sp.
bool mentionsRegister(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!isNameChar(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isNameChar(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    if (word == "acc" || word == "pc" || word == "sp") return true;
    i = end;
  }
  return false;
}

}  // namespace

std::optional<Word> addressOfLocation(std::string_view text, const ProgramSymbols& symbols,
                                    const StateView& state, std::string& error) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    error = "a location is missing";
    return std::nullopt;
  }
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  // An address, a label, label+N or FILE:LINE, as every tool reads them.
  const tools::Location location = tools::resolveLocation(text, symbols.notes());
  if (location.address) return location.address;
  // Text in one of those forms gets their reason; the rest (operators, or
  // acc, pc and sp) is read as an expression.
  if (text.find(':') != std::string_view::npos ||
      (text.find_first_of(" []()*/%!<>=&|") == std::string_view::npos && !mentionsRegister(text))) {
    error = "cannot use " + std::string(text) + ": " + location.error;
    return std::nullopt;
  }
  // Else any expression that gives an address.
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
