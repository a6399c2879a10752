#include "assembler/source_lexer.h"

namespace decmach::tools {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }
bool endsBareToken(char c) { return isBlank(c) || c == ';' || c == ':' || c == '"'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

TokenKind classify(std::string_view s) {
  if (isLetter(s[0])) {
    for (char c : s)
      if (!isLetter(c) && !isDigitChar(c)) return TokenKind::Other;
    return TokenKind::Name;
  }
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return TokenKind::Other;
  for (; i < s.size(); ++i)
    if (!isDigitChar(s[i])) return TokenKind::Other;
  return TokenKind::Number;
}

// Lexes the string that starts at line[start], the opening quote; returns the
// position after the closing quote, or npos when the line ends first.
std::size_t lexString(std::string_view line, std::size_t start, Token& token, LexedLine& out) {
  std::size_t i = start + 1;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') return i + 1;
    if (c != '\\') {
      token.bytes += c;
      ++i;
      continue;
    }
    if (i + 1 == line.size()) {
      out.errors.push_back("bad string escape '\\' at the end of the line");
      return std::string_view::npos;
    }
    const char e = line[i + 1];
    switch (e) {
      case 'n': token.bytes += '\n'; break;
      case 't': token.bytes += '\t'; break;
      case '\\': token.bytes += '\\'; break;
      case '"': token.bytes += '"'; break;
      case '0': token.bytes += '\0'; break;
      case 'x': {
        const int high = i + 2 < line.size() ? hexValue(line[i + 2]) : -1;
        const int low = i + 3 < line.size() ? hexValue(line[i + 3]) : -1;
        if (high < 0 || low < 0) {
          out.errors.push_back("bad string escape '\\x': two hex digits must follow");
          token.bytes += '\0';  // keeps the string's length for the addresses after it
          i += 2;
          continue;
        }
        token.bytes += static_cast<char>(high * 16 + low);
        i += 4;
        continue;
      }
      default:
        out.errors.push_back(std::string("bad string escape '\\") + e + "'");
        token.bytes += '\0';
        break;
    }
    i += 2;
  }
  return std::string_view::npos;
}

}  // namespace

LexedLine lexLine(std::string_view line) {
  LexedLine out;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size() || line[i] == ';') break;
    Token token;
    const std::size_t start = i;
    if (line[i] == ':') {
      token.kind = TokenKind::Colon;
      ++i;
    } else if (line[i] == '"') {
      token.kind = TokenKind::Text;
      i = lexString(line, start, token, out);
      if (i == std::string_view::npos) {
        out.errors.push_back("unterminated string");
        out.usable = false;
        return out;
      }
    } else {
      while (i < line.size() && !endsBareToken(line[i])) ++i;
      token.kind = classify(line.substr(start, i - start));
    }
    token.spelling = line.substr(start, i - start);
    out.tokens.push_back(std::move(token));
  }
  return out;
}

}  // namespace decmach::tools
