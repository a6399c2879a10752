/*
 * Cuts one line of assembler source into tokens, from left to right, with no state kept between
 * lines. lexLine tells by the first character what comes next and hands quoted text to lexQuoted,
 * which leaves backslashes to decodeEscape. Errors gather in the LexedLine with their start and
 * end columns, and lexing goes on after them; only a quote left open ends the line early and marks
 * it unusable.
 */
#include "assembler/source_lexer.h"

#include "streams/characters.h"

namespace decmach::tools {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// These end a name or number even without a blank, so loop+2 gives three tokens. A dot does not,
// so a.b is one token of kind Other.
bool endsBareToken(char c) {
  return isWhiteSpace(c) || c == ';' || c == ':' || c == '"' || c == '\'' || c == '+' || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs at least one character. lexLine ensures it, as it comes here only when the first character
// does not end a bare token. 12ab is Other, since a leading digit demands digits throughout.
TokenKind classify(std::string_view s) {
  if (isLetter(s[0])) {
    for (char c : s)
      if (!isLetter(c) && !isDigit(c)) return TokenKind::Other;
    return TokenKind::Name;
  }
  for (char c : s)
    if (!isDigit(c)) return TokenKind::Other;
  return TokenKind::Number;
}

// Decodes the escape that starts at line[i], a backslash, into `bytes`;
// returns the position after it. A bad escape is reported and stands for one
// byte 0, so that the addresses after a string stay as meant.
std::size_t decodeEscape(std::string_view line, std::size_t i, std::string_view what, std::string& bytes,
                         LexedLine& out) {
  // The caller has checked that a character follows the backslash.
  const char e = line[i + 1];
  switch (e) {
    case 'n': bytes += '\n'; return i + 2;
    case 't': bytes += '\t'; return i + 2;
    case '\\': bytes += '\\'; return i + 2;
    case '"': bytes += '"'; return i + 2;
    case '\'': bytes += '\''; return i + 2;
    // Takes a single digit: \012 gives byte 0 and then the characters 1 and 2.
    case '0': bytes += '\0'; return i + 2;
    case 'x': {
      const int high = i + 2 < line.size() ? hexValue(line[i + 2]) : -1;
      const int low = i + 3 < line.size() ? hexValue(line[i + 3]) : -1;
      if (high < 0 || low < 0) {
        out.errors.push_back({i, i + 2, "bad " + std::string(what) + " escape '\\x': two hex digits must follow"});
        bytes += '\0';
        // Goes on right after the x, so a quote standing there still closes the text.
        return i + 2;
      }
      // \x41 gives 4 * 16 + 1 = 65, the letter A.
      bytes += static_cast<char>(high * 16 + low);
      return i + 4;
    }
    default:
      out.errors.push_back({i, i + 2, "bad " + std::string(what) + " escape '\\" + e + "'"});
      bytes += '\0';
      return i + 2;
  }
}

// Lexes the quoted text that starts at line[start], the opening quote (" or
// '); returns the position after the closing quote, or npos when the line
// ends first.
std::size_t lexQuoted(std::string_view line, std::size_t start, std::string_view what, Token& token,
                      LexedLine& out) {
  const char quote = line[start];
  std::size_t i = start + 1;
  while (i < line.size()) {
    const char c = line[i];
    // An escaped quote does not get here, as decodeEscape steps over it. The other kind of quote
    // is plain text.
    if (c == quote) return i + 1;
    if (c != '\\') {
      token.bytes += c;
      ++i;
      continue;
    }
    if (i + 1 == line.size()) {
      out.errors.push_back({i, i + 1, "bad " + std::string(what) + " escape '\\' at the end of the line"});
      return std::string_view::npos;
    }
    i = decodeEscape(line, i, what, token.bytes, out);
  }
  return std::string_view::npos;
}

}  // namespace

LexedLine lexLine(std::string_view line) {
  LexedLine out;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && isWhiteSpace(line[i])) ++i;
    if (i == line.size() || line[i] == ';') break;
    Token token;
    const std::size_t start = i;
    const char c = line[i];
    if (c == ':' || c == '+' || c == '-') {
      token.kind = c == ':' ? TokenKind::Colon : c == '+' ? TokenKind::Plus : TokenKind::Minus;
      ++i;
    } else if (c == '"' || c == '\'') {
      const bool text = c == '"';
      token.kind = text ? TokenKind::Text : TokenKind::Character;
      i = lexQuoted(line, start, text ? "string" : "character", token, out);
      if (i == std::string_view::npos) {
        out.errors.push_back({start, line.size(), text ? "unterminated string" : "unterminated character literal"});
        // Tokens before the open quote stay in the result; the unfinished one is not added.
        out.usable = false;
        return out;
      }
      if (!text && token.bytes.size() != 1) {
        out.errors.push_back({start, i, token.bytes.empty()
                                            ? "empty character literal"
                                            : "character literal " + std::string(line.substr(start, i - start)) +
                                                  " holds more than one byte"});
        // 'ab' keeps its a, and an empty literal grows to one byte 0.
        token.bytes.resize(1);  // reported: stands for one byte from here on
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
