// Splitting one line of assembler source into tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace decmach::tools {

enum class TokenKind {
  Name,    // a letter or _, then letters, digits and _
  Number,  // decimal digits with an optional sign
  Text,    // a quoted string, its escapes decoded
  Colon,
  Other,   // anything else up to a blank, ';', ':' or '"'
};

struct Token {
  TokenKind kind = TokenKind::Other;
  std::string_view spelling;  // as written in the source
  std::string bytes;          // the decoded bytes of a Text token
};

struct LexedLine {
  std::vector<Token> tokens;
  std::vector<std::string> errors;  // bad escapes, an unterminated string
  bool usable = true;               // false when the tokens cannot be trusted
};

// Lexes up to the end of the line or a ';' outside a string.
LexedLine lexLine(std::string_view line);

}  // namespace decmach::tools
