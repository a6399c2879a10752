// What the language server knows about one assembler source: its diagnostics
// with their spans, its labels with their definitions and uses, and the role
// of every token. This is the one place that reads the assembler's results;
// every feature of the server works on this index.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "machine/opcode_table.h"
#include "machine/word.h"

namespace decmach::servers {

// A stretch of one line: 0-based line, byte columns [begin, end).
struct Span {
  std::size_t line = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool contains(std::size_t atLine, std::size_t column) const {
    return atLine == line && column >= begin && column <= end;
  }
};

enum class Severity { Error = 1, Warning = 2 };

struct SourceDiagnostic {
  Span span;
  Severity severity = Severity::Error;
  std::string message;
};

enum class TokenRole {
  LabelDefinition,  // "name:" (the span covers the name)
  LabelUse,         // an operand that names a label
  Mnemonic,
  Directive,        // org, word, string
  Service,          // a Call operand that names a service
  Number,
  Text,             // a quoted string
  Character,        // a character literal
  Unknown,          // a statement head that is neither mnemonic nor directive, a bad token
};

struct IndexedToken {
  Span span;
  TokenRole role = TokenRole::Unknown;
  std::string text;                      // as written
  const OpcodeInfo* opcode = nullptr;    // for a Mnemonic
  const ServiceInfo* service = nullptr;  // for a Service
  bool head = false;                     // the statement's first token after its labels
};

// A line that holds a statement, and the words it placed.
struct StatementInfo {
  std::size_t line = 0;
  Span span;               // from the head to the last token
  bool placed = false;     // it placed words in memory
  Word address = 0;        // the first of them
  std::size_t words = 0;
};

// A label used but defined nowhere.
struct UndefinedUse {
  std::string name;
  Span span;
  bool serviceAllowed = false;  // an instruction's operand: a service may be meant
};

struct LabelInfo {
  std::string name;
  Span definition;
  bool placed = false;   // its address lies in memory
  Word address = 0;
  Word value = 0;        // the word at the address after assembly
  bool onData = false;   // it stands before a word or string directive
  std::vector<Span> uses;
};

// Where a word being typed at a position would go, for completion.
enum class Slot {
  Head,         // the start of a statement: a mnemonic, a directive (or a label)
  Operand,      // after a mnemonic or "word": a label, or for Call a service
  None,         // in a comment, a string, after the operand
};

struct CompletionContext {
  Slot slot = Slot::None;
  const OpcodeInfo* opcode = nullptr;  // the statement's mnemonic, for an Operand
  bool wordDirective = false;          // the statement is a "word"
  std::size_t wordBegin = 0;           // the byte column where the word being typed starts
};

struct SourceIndex {
  std::vector<SourceDiagnostic> diagnostics;
  std::vector<LabelInfo> labels;      // in the order of their definition
  std::vector<IndexedToken> tokens;   // in source order
  std::vector<StatementInfo> statements;  // in source order
  std::vector<UndefinedUse> undefinedUses;
  std::vector<Span> comments;         // from ';' to the end of the line

  const IndexedToken* tokenAt(std::size_t line, std::size_t column) const;
  const LabelInfo* findLabel(std::string_view name) const;
};

SourceIndex indexSource(std::string_view source);

// `line` is the text of one line, `column` a byte column in it.
CompletionContext completionContext(std::string_view line, std::size_t column);

// True when `name` may name a label: a letter or _, then letters, digits and _.
bool isLabelName(std::string_view name);

}  // namespace decmach::servers
