// The assembler: source text with mnemonics, labels and data directives in,
// a memory image out.
//
// One statement per line, ';' starts a comment, and any number of "label:"
// may stand before a statement or alone; a label names the address of the
// next word placed. Statements: an instruction (a mnemonic of the opcode
// table, any case, with at most one operand), "word V" (one word),
// "string \"text\"" (one word per byte, sign-extended, then a 0 word) and
// "org A" (the next word goes to address A). An operand or value is a number,
// a character 'c' (with the string escapes), a label or, for an instruction,
// a service name, and may add or subtract numbers and characters: loop+2,
// table-1, 'a'+1. A UTF-8 byte order mark before the first line is skipped.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/program_text.h"

namespace decmach::tools {

enum class Severity { Error, Warning };

// Lines count from 1; columns are byte offsets in the line, from 0, and a
// range [column, endColumn) covers the bytes that the message is about.
struct Diagnostic {
  std::size_t line = 0;
  std::string message;
  std::size_t column = 0;
  std::size_t endColumn = 0;
  Severity severity = Severity::Error;
};

// A use of a label as an operand or a value.
struct Reference {
  std::string name;
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t endColumn = 0;
  std::size_t symbol = kUndefined;  // index into Assembly::symbols
  static constexpr std::size_t kUndefined = static_cast<std::size_t>(-1);
};

struct Assembly {
  MemoryImage memory{};
  std::vector<Symbol> symbols;         // in the order of their definition, with its place
  std::vector<Diagnostic> errors;      // every error of the source, in line order
  std::vector<Diagnostic> warnings;    // slips that do not stop the assembly (only without errors)
  std::vector<Reference> references;   // in source order
  SourcePlaces places;  // the statement that placed each word (file 0)
  bool ok() const { return errors.empty(); }
};

Assembly assemble(std::string_view source);

// The notes of an assembly whose source is called `sourceName`.
DebugInfo debugInfoOf(const Assembly& assembly, std::string_view sourceName);

// "SOURCE:LINE:COLUMN: error: message" or "...: warning: message", the
// column counted from 1; no line feed.
std::string diagnosticHeading(const Diagnostic& diagnostic, std::string_view sourceName);

// Diagnostics as compilers write them: for each, its heading, the source line
// and a caret under what it is about ("^~~~"), each ended by a line feed.
class DiagnosticFormatter {
 public:
  DiagnosticFormatter(std::string_view sourceName, std::string_view source);
  std::string format(const Diagnostic& diagnostic) const;
  std::string format(std::span<const Diagnostic> diagnostics) const;

 private:
  std::string_view lineText(std::size_t line) const;
  std::string sourceName_;
  std::string_view source_;
  // Where the line last looked for starts: diagnostics come in line order,
  // so finding each line goes on from the last one found (a table of every
  // line's start would cost more than the source itself).
  mutable std::size_t cursorLine_ = 1;
  mutable std::size_t cursorStart_ = 0;
};

std::string formatDiagnostics(const std::vector<Diagnostic>& diagnostics, std::string_view sourceName,
                              std::string_view source);
// The headings alone, one a line.
std::string formatDiagnostics(const std::vector<Diagnostic>& diagnostics, std::string_view sourceName);

}  // namespace decmach::tools
