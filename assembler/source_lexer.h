// Splitting one line of assembler source into tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace decmach::tools {

enum class TokenKind {
  Name,       // a letter or _, then letters, digits and _
  Number,     // decimal digits (a sign is a token of its own)
  Character,  // a character literal 'c', its escape decoded into `bytes`
  Text,       // a quoted string, its escapes decoded into `bytes`
  Colon,
  Plus,
  Minus,
  Other,      // anything else up to a blank or one of ; : " ' + -
};

struct Token {
  TokenKind kind = TokenKind::Other;
  std::string_view spelling;  // as written in the source, a view into the line
  std::string bytes;          // the decoded bytes of a Text or Character token
};

struct LexError {
  std::size_t column = 0;  // the bytes of the line that the error is about
  std::size_t endColumn = 0;
  std::string message;
};

struct LexedLine {
  std::vector<Token> tokens;
  std::vector<LexError> errors;  // bad escapes, an unterminated string
  bool usable = true;            // false when the tokens cannot be trusted
};

// Lexes up to the end of the line or a ';' outside a string or character.
LexedLine lexLine(std::string_view line);

}  // namespace decmach::tools
