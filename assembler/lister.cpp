#include "assembler/lister.h"

#include <map>
#include <optional>
#include <set>

#include "assembler/instruction_text.h"
#include "machine/opcode_table.h"

namespace decmach::tools {

namespace {

constexpr std::size_t kStatementColumn = 8;
constexpr std::size_t kCommentColumn = 32;

// The labels at each address, checked so that the listing assembles: names
// that are valid labels, each once, at addresses in memory.
using LabelsByAddress = std::map<Word, std::vector<std::string>>;

LabelsByAddress usableLabels(const DebugInfo& notes) {
  LabelsByAddress labels;
  std::set<std::string, std::less<>> seen;
  for (const Symbol& s : notes.symbols) {
    if (!inMemory(s.address) || findServiceName(s.name) != nullptr || !seen.insert(s.name).second) continue;
    labels[s.address].push_back(s.name);
  }
  return labels;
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

std::string escapedString(const MemoryImage& memory, Word first, Word last) {
  std::string text = "string \"";
  for (Word a = first; a < last; ++a) {
    const auto byte = static_cast<unsigned char>(memory[static_cast<std::size_t>(a)]);
    switch (byte) {
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      case 0: text += "\\0"; break;
      default:
        if (byte >= 32 && byte < 127) {
          text += static_cast<char>(byte);
        } else {
          static constexpr char kHex[] = "0123456789abcdef";
          text += "\\x";
          text += kHex[byte >> 4];
          text += kHex[byte & 15];
        }
    }
  }
  return text + "\"";
}

class Lister {
 public:
  Lister(const MemoryImage& memory, const DebugInfo& notes)
      : memory_(memory), notes_(notes), labels_(usableLabels(notes)) {}

  std::string run(std::string_view title) {
    out_ = "; listing of " + printable(title) + "\n";
    Word a = 0;
    while (a < kMemorySize) a = statementAt(a);
    return std::move(out_);
  }

 private:
  Word word(Word a) const { return memory_[static_cast<std::size_t>(a)]; }
  Placement kind(Word a) const { return notes_.places[static_cast<std::size_t>(a)].kind; }
  bool hasLabel(Word a) const { return labels_.count(a) != 0; }

  // Lists the statement at `a`; returns the address after it.
  Word statementAt(Word a) {
    const Word w = word(a);
    if (w == 0 && kind(a) == Placement::Nothing && !hasLabel(a)) return zeroRun(a);
    if (w == 0 && kind(a) == Placement::Nothing && trailingZeros(a)) {
      // A label after the last word: it names the address where the source ends.
      labelLines(a, true);
      return zeroRun(a);
    }
    if (kind(a) == Placement::String) {
      if (const std::optional<Word> end = stringEnd(a)) {
        addLine(a, escapedString(memory_, a, *end), addressRange(a, *end) + ": string");
        return *end + 1;
      }
    }
    std::string comment = threeDigits(a) + ": " + std::to_string(w);
    std::string statement;
    if (kind(a) == Placement::Code && isInstructionWord(w)) {
      statement = instructionText(w);
    } else if (kind(a) == Placement::Nothing) {
      statement = statementFor(w);
    } else {
      statement = "word " + std::to_string(w);
    }
    // A word that is not written as an instruction still says how it runs,
    // unless the notes say a "word" placed it: a number is a number.
    if (kind(a) != Placement::Data) {
      if (statement.starts_with("word ") && w != 0) comment += "  " + describeWord(w);
      comment += characterNote(w);
    }
    addLine(a, statement, comment);
    return a + 1;
  }

  bool trailingZeros(Word a) const {
    for (Word b = a; b < kMemorySize; ++b)
      if (word(b) != 0 || kind(b) != Placement::Nothing || (b > a && hasLabel(b))) return false;
    return true;
  }

  Word zeroRun(Word a) {
    Word end = a + 1;
    while (end < kMemorySize && word(end) == 0 && kind(end) == Placement::Nothing && !hasLabel(end)) ++end;
    const std::string zeros = addressRange(a, end - 1) + ": 0";
    if (end == kMemorySize) {
      out_.append(kStatementColumn, ' ');
      out_ += "; " + zeros + "\n";
    } else {
      addStatement("org " + std::to_string(end), zeros);
    }
    return end;
  }

  // The string that the source placed from `a`: the words of one line, all of
  // them bytes, the last one 0, no label inside. Returns the address of the
  // 0 word, or nothing when memory or notes do not fit a string.
  std::optional<Word> stringEnd(Word a) const {
    const std::size_t line = notes_.places[static_cast<std::size_t>(a)].line;
    Word end = a;
    while (end + 1 < kMemorySize && kind(end + 1) == Placement::String &&
           notes_.places[static_cast<std::size_t>(end + 1)].line == line)
      ++end;
    if (word(end) != 0) return std::nullopt;
    for (Word b = a; b < end; ++b)
      if (word(b) < -128 || word(b) > 127 || (b > a && hasLabel(b))) return std::nullopt;
    if (hasLabel(end) && end > a) return std::nullopt;
    return end;
  }

  // The instruction with its operand as a label where the notes name one.
  std::string instructionText(Word w) const {
    const OpcodeInfo* info = findOpcode(opcodeOf(w));
    const Word operand = operandOf(w);
    const bool address = info->operand == OperandKind::Address ||
                         (info->operand == OperandKind::Target && !(info->opcode == Opcode::Call && serviceOf(operand)));
    // An immediate is taken for an address when it is not one of code:
    // LoadImmediate text, LoadImmediate buffer.
    const bool immediateAddress =
        info->operand == OperandKind::Immediate && inMemory(operand) && kind(operand) != Placement::Code;
    if ((address || immediateAddress) && inMemory(operand)) {
      if (const auto found = labels_.find(operand); found != labels_.end())
        return std::string(info->name) + ' ' + found->second.front();
      // Inside a string that a label names: label+N.
      const auto below = labels_.upper_bound(operand);
      if (below != labels_.begin() && kind(operand) == Placement::String) {
        const auto& [at, names] = *std::prev(below);
        if (notes_.places[static_cast<std::size_t>(at)].line == notes_.places[static_cast<std::size_t>(operand)].line)
          return std::string(info->name) + ' ' + names.front() + '+' + std::to_string(operand - at);
      }
    }
    return describeWord(w);
  }

  // "name:" lines; the last one stays for the statement's line when it fits.
  // Returns the text that starts the statement's line.
  std::string labelLines(Word a, bool all) {
    const auto found = labels_.find(a);
    if (found == labels_.end()) return "";
    const std::vector<std::string>& names = found->second;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool last = i + 1 == names.size();
      if (last && !all && names[i].size() + 1 < kStatementColumn) return names[i] + ':';
      out_ += names[i] + ":\n";
    }
    return "";
  }

  void addLine(Word a, std::string_view statement, std::string_view comment) {
    addStatement(statement, comment, labelLines(a, false));
  }

  void addStatement(std::string_view statement, std::string_view comment, std::string_view label = "") {
    const std::size_t start = out_.size();
    out_ += label;
    out_.append(kStatementColumn - label.size(), ' ');
    out_ += statement;
    const std::size_t used = out_.size() - start;
    out_.append(used < kCommentColumn ? kCommentColumn - used : 1, ' ');
    out_ += "; ";
    out_ += comment;
    out_ += '\n';
  }

  const MemoryImage& memory_;
  const DebugInfo& notes_;
  const LabelsByAddress labels_;
  std::string out_;
};

}  // namespace

std::string listProgram(const MemoryImage& memory, std::string_view title, const DebugInfo& notes) {
  return Lister(memory, notes).run(title);
}

std::string listProgram(const MemoryImage& memory, std::string_view title) {
  return listProgram(memory, title, DebugInfo{});
}

}  // namespace decmach::tools
