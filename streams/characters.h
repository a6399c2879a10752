// The character classes and the case rule that every reader of text shares:
// the console, the loader, the assembler's lexer and the servers; and the
// one way messages quote what the user wrote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace decmach {

// White space: blank, tab, LF, VT, FF, CR.
constexpr bool isWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// ASCII letters compared without their case; every other byte as it is.
constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// 'text', as messages show a word the user wrote.
inline std::string quoted(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += '\'';
  s += text;
  s += '\'';
  return s;
}

}  // namespace decmach
