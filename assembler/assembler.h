// The assembler: source text with mnemonics, labels and data directives in,
// a memory image out.
//
// One statement per line, ';' starts a comment, and any number of "label:"
// may stand before a statement or alone. Statements: an instruction (a
// mnemonic of the opcode table, any case, with at most one operand: a number
// 0..999, a label, or a service name), "word V" (a Word or a label),
// "string \"text\"" (one word per byte, sign-extended, then a 0 word) and
// "org A" (the next word goes to address A).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assembler/program_text.h"

namespace decmach::tools {

struct Diagnostic {
  std::size_t line = 0;
  std::string message;
};

struct Assembly {
  MemoryImage memory{};
  std::vector<Symbol> symbols;     // in the order of their definition
  std::vector<Diagnostic> errors;  // every error of the source, in line order
  std::array<SourcePlace, kMemorySize> places{};  // the statement that placed each word (file 0)
  bool ok() const { return errors.empty(); }
};

Assembly assemble(std::string_view source);

// The notes of an assembly whose source is called `sourceName`.
DebugInfo debugInfoOf(const Assembly& assembly, std::string_view sourceName);

// "SOURCE:LINE: message" and a line feed for each error.
std::string formatDiagnostics(const std::vector<Diagnostic>& errors, std::string_view sourceName);

}  // namespace decmach::tools
