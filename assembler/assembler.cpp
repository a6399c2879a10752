#include "assembler/assembler.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "assembler/instruction_text.h"
#include "assembler/source_lexer.h"

namespace decmach::tools {

namespace {

// Numbers are parsed into a wider type; anything past this is "too large" anyway.
constexpr std::int64_t kNumberCap = std::int64_t{1} << 40;

std::int64_t numberValue(std::string_view spelling) {
  bool negative = false;
  if (spelling[0] == '+' || spelling[0] == '-') {
    negative = spelling[0] == '-';
    spelling.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : spelling) {
    value = value * 10 + (c - '0');
    if (value > kNumberCap) value = kNumberCap;
  }
  return negative ? -value : value;
}

std::string quoted(std::string_view s) {
  std::string text;
  text.reserve(s.size() + 2);
  text += '\'';
  text += s;
  text += '\'';
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// A word whose value waits for the labels: an instruction or a "word".
struct Pending {
  std::size_t line = 0;
  std::optional<Word> address;         // none when the word could not be placed
  const OpcodeInfo* opcode = nullptr;  // nullptr for "word"
  const Token* operand = nullptr;      // nullptr when omitted
};

class Assembler {
 public:
  Assembly run(std::string_view source) {
    splitLines(source);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      line_ = i + 1;
      statement(lines_[i]);
    }
    for (const Pending& p : pending_) resolve(p);
    std::stable_sort(result_.errors.begin(), result_.errors.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return std::move(result_);
  }

 private:
  void splitLines(std::string_view source) {
    while (!source.empty()) {
      const std::size_t end = source.find('\n');
      std::string_view text = source.substr(0, end);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      lines_.emplace_back();
      lines_.back() = lexLine(text);
      if (end == std::string_view::npos) break;
      source.remove_prefix(end + 1);
    }
  }

  void error(std::size_t line, std::string message) {
    result_.errors.push_back({line, std::move(message)});
  }
  void error(std::string message) { error(line_, std::move(message)); }

  void statement(const LexedLine& lexed) {
    for (const std::string& e : lexed.errors) error(e);
    if (!lexed.usable) return;
    const std::vector<Token>& tokens = lexed.tokens;
    std::size_t k = 0;
    while (k < tokens.size() && k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::Colon) {
      if (tokens[k].kind == TokenKind::Name) {
        defineLabel(tokens[k].spelling);
      } else {
        error("bad label " + quoted(tokens[k].spelling) +
              ": a label is a letter or _, then letters, digits or _");
      }
      k += 2;
    }
    if (k == tokens.size()) return;
    const Token& head = tokens[k];
    if (head.kind != TokenKind::Name) {
      error("expected a mnemonic or directive, found " + quoted(head.spelling));
      return;
    }
    const Token* operand = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
    if (k + 2 < tokens.size()) error("unexpected " + quoted(tokens[k + 2].spelling) + " after the operand");

    if (equalsIgnoringCase(head.spelling, "org")) return org(operand);
    if (equalsIgnoringCase(head.spelling, "word")) return word(operand);
    if (equalsIgnoringCase(head.spelling, "string")) return string(operand);
    if (const OpcodeInfo* op = findMnemonic(head.spelling)) return instruction(*op, operand);
    error("unknown mnemonic or directive " + quoted(head.spelling));
    place(1);  // most likely meant as an instruction: keep the later addresses
  }

  void defineLabel(std::string_view name) {
    if (findServiceName(name) != nullptr) {
      error("label " + quoted(name) + " is the name of a service");
      return;
    }
    const auto found = labels_.find(name);
    if (found != labels_.end()) {
      error("duplicate label " + quoted(name) + " (first defined on line " +
            std::to_string(result_.symbols[found->second].line) + ")");
      return;
    }
    labels_.emplace(std::string(name), result_.symbols.size());
    result_.symbols.push_back({std::string(name), static_cast<Word>(cursor_), line_});
  }

  void org(const Token* operand) {
    if (operand == nullptr || operand->kind != TokenKind::Number) {
      error(operand == nullptr ? "org needs an address"
                               : "org needs an address as a number, not " + quoted(operand->spelling));
      return;
    }
    const std::int64_t a = numberValue(operand->spelling);
    if (a < 0) {
      error("operand " + quoted(operand->spelling) + " out of range 0..899");
      return;
    }
    if (a >= kMemorySize) {
      error("address " + std::string(operand->spelling) + " is past 899");
      return;
    }
    cursor_ = a;
    reportedPastEnd_ = false;
  }

  void word(const Token* operand) {
    if (operand == nullptr) {
      error("word needs a value");
    } else if (operand->kind != TokenKind::Number && operand->kind != TokenKind::Name) {
      error("bad value " + quoted(operand->spelling) + " for word");
      operand = nullptr;
    }
    const std::optional<Word> at = place(1, Placement::Data);
    if (operand != nullptr) pending_.push_back({line_, at, nullptr, operand});
  }

  void instruction(const OpcodeInfo& op, const Token* operand) {
    if (operand == nullptr && op.operand != OperandKind::None) {
      error(std::string(op.name) + " needs an operand");
      place(1);
      return;
    }
    if (operand != nullptr && operand->kind != TokenKind::Number && operand->kind != TokenKind::Name) {
      error("bad operand " + quoted(operand->spelling) + " for " + std::string(op.name));
      place(1);
      return;
    }
    pending_.push_back({line_, place(1), &op, operand});
  }

  void string(const Token* operand) {
    if (operand == nullptr || operand->kind != TokenKind::Text) {
      error(operand == nullptr ? "string needs a quoted text"
                               : "string needs a quoted text, not " + quoted(operand->spelling));
      return;
    }
    const std::string& bytes = operand->bytes;
    const std::optional<Word> at = place(bytes.size() + 1, Placement::String);
    if (!at) return;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      result_.memory[static_cast<std::size_t>(*at) + i] = static_cast<std::int8_t>(bytes[i]);
    result_.memory[static_cast<std::size_t>(*at) + bytes.size()] = 0;
  }

  // Claims `count` words from the cursor on; returns their first address when
  // all of them lie in memory and none was placed before.
  std::optional<Word> place(std::size_t count, Placement kind = Placement::Code) {
    const std::int64_t start = cursor_;
    cursor_ += static_cast<std::int64_t>(count);
    if (cursor_ > kMemorySize) {
      // Once per stretch of words: the statements after it are past 899 too.
      if (!reportedPastEnd_)
        error("address " + std::to_string(std::max<std::int64_t>(start, kMemorySize)) + " is past 899");
      reportedPastEnd_ = true;
      return std::nullopt;
    }
    bool clash = false;
    for (std::int64_t a = start; a < cursor_; ++a) {
      std::size_t& owner = placedOn_[static_cast<std::size_t>(a)];
      if (owner != 0) {
        if (!clash)
          error("word placed twice: address " + threeDigits(static_cast<Word>(a)) +
                " already holds a word from line " + std::to_string(owner));
        clash = true;
      } else {
        owner = line_;
        result_.places[static_cast<std::size_t>(a)] = {line_, 0, kind};
      }
    }
    if (clash) return std::nullopt;
    return static_cast<Word>(start);
  }

  void resolve(const Pending& p) {
    const bool isWord = p.opcode == nullptr;
    std::int64_t value = 0;
    if (p.operand == nullptr) {
      value = 0;
    } else if (p.operand->kind == TokenKind::Number) {
      value = numberValue(p.operand->spelling);
    } else if (const ServiceInfo* s = isWord ? nullptr : findServiceName(p.operand->spelling)) {
      value = static_cast<Word>(s->service);
    } else {
      const auto found = labels_.find(p.operand->spelling);
      if (found == labels_.end()) {
        error(p.line, "undefined label " + quoted(p.operand->spelling));
        return;
      }
      value = result_.symbols[found->second].address;
    }
    Word w = 0;
    if (isWord) {
      if (value < INT32_MIN || value > INT32_MAX) {
        error(p.line, "value " + quoted(p.operand->spelling) + " out of range of a word");
        return;
      }
      w = static_cast<Word>(value);
    } else {
      if (value < 0 || value > 999) {
        error(p.line, "operand " + quoted(p.operand->spelling) + " out of range 0..999");
        return;
      }
      w = static_cast<Word>(p.opcode->opcode) * 1000 + static_cast<Word>(value);
    }
    if (p.address) result_.memory[static_cast<std::size_t>(*p.address)] = w;
  }

  Assembly result_;
  std::vector<LexedLine> lines_;
  std::map<std::string, std::size_t, std::less<>> labels_;  // name -> index in symbols
  std::vector<Pending> pending_;
  std::array<std::size_t, kMemorySize> placedOn_{};  // the line that placed each word, or 0
  std::int64_t cursor_ = 0;
  bool reportedPastEnd_ = false;  // since the last org
  std::size_t line_ = 0;
};

}  // namespace

Assembly assemble(std::string_view source) { return Assembler().run(source); }

DebugInfo debugInfoOf(const Assembly& assembly, std::string_view sourceName) {
  DebugInfo info;
  info.symbols = assembly.symbols;
  std::stable_sort(info.symbols.begin(), info.symbols.end(),
                   [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
  info.files.emplace_back(sourceName);
  info.places = assembly.places;
  return info;
}

std::string formatDiagnostics(const std::vector<Diagnostic>& errors, std::string_view sourceName) {
  std::string text;
  for (const Diagnostic& d : errors) {
    text += sourceName;
    text += ':';
    text += std::to_string(d.line);
    text += ": ";
    text += d.message;
    text += '\n';
  }
  return text;
}

}  // namespace decmach::tools
