#include "assembler/lister.h"

#include "assembler/instruction_text.h"

namespace decmach::tools {

namespace {

constexpr std::size_t kStatementColumn = 8;
constexpr std::size_t kCommentColumn = 32;

void addLine(std::string& out, std::string_view statement, std::string_view comment) {
  const std::size_t start = out.size();
  out.append(kStatementColumn, ' ');
  out += statement;
  const std::size_t used = out.size() - start;
  out.append(used < kCommentColumn ? kCommentColumn - used : 1, ' ');
  out += "; ";
  out += comment;
  out += '\n';
}

std::string addressRange(Word first, Word last) {
  if (first == last) return threeDigits(first);
  return threeDigits(first) + "-" + threeDigits(last);
}

// The title goes into a comment line: keep it on that line.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) out += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
  return out;
}

}  // namespace

std::string listProgram(const MemoryImage& memory, std::string_view title) {
  std::string out = "; listing of " + printable(title) + "\n";
  Word a = 0;
  while (a < kMemorySize) {
    const Word w = memory[static_cast<std::size_t>(a)];
    if (w != 0) {
      std::string comment = threeDigits(a) + ": " + std::to_string(w);
      // A word that is not written as an instruction still says how it runs.
      if (!isInstructionWord(w)) comment += "  " + describeWord(w);
      comment += characterNote(w);
      addLine(out, statementFor(w), comment);
      ++a;
      continue;
    }
    Word end = a;
    while (end < kMemorySize && memory[static_cast<std::size_t>(end)] == 0) ++end;
    const std::string zeros = addressRange(a, end - 1) + ": 0";
    if (end == kMemorySize) {
      out.append(kStatementColumn, ' ');
      out += "; " + zeros + "\n";
    } else {
      addLine(out, "org " + std::to_string(end), zeros);
    }
    a = end;
  }
  return out;
}

}  // namespace decmach::tools
