#include "servers/lsp/source_index.h"

#include "assembler/assembler.h"
#include "assembler/instruction_text.h"
#include "assembler/source_lexer.h"
#include "servers/lsp/text_positions.h"

namespace decmach::servers {

namespace {

using tools::LexedLine;
using tools::Token;
using tools::TokenKind;

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isDirective(std::string_view name) {
  return sameIgnoringCase(name, "org") || sameIgnoringCase(name, "word") || sameIgnoringCase(name, "string");
}

Span spanOf(std::size_t line, std::string_view lineText, const Token& token) {
  const auto begin = static_cast<std::size_t>(token.spelling.data() - lineText.data());
  return {line, begin, begin + token.spelling.size()};
}

// The statement's text: from its first non-blank byte to the comment or the end.
Span statementSpan(std::size_t line, std::string_view text, const LexedLine& lexed) {
  if (lexed.tokens.empty()) {
    std::size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    std::size_t end = text.size();
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return {line, begin, end};
  }
  const Span first = spanOf(line, text, lexed.tokens.front());
  const Span last = spanOf(line, text, lexed.tokens.back());
  return {line, first.begin, last.end};
}

// The assembler reports a line; the text it quotes ('name') names the token
// that the message is about. Messages about an operand or value quote the
// statement's last tokens, the others its first.
Span diagnosticSpan(std::size_t line, std::string_view text, const LexedLine& lexed,
                    const std::string& message) {
  const std::size_t open = message.find('\'');
  const std::size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
  if (close != std::string::npos) {
    const std::string_view quoted = std::string_view(message).substr(open + 1, close - open - 1);
    const bool aboutOperand = message.rfind("undefined", 0) == 0 || message.rfind("operand", 0) == 0 ||
                              message.rfind("value", 0) == 0 || message.rfind("bad operand", 0) == 0 ||
                              message.rfind("bad value", 0) == 0;
    const std::size_t n = lexed.tokens.size();
    for (std::size_t k = 0; k < n; ++k) {
      const Token& token = lexed.tokens[aboutOperand ? n - 1 - k : k];
      if (token.spelling == quoted) return spanOf(line, text, token);
    }
  }
  return statementSpan(line, text, lexed);
}

class Indexer {
 public:
  explicit Indexer(std::string_view source) : table_(source) {}

  SourceIndex run(std::string_view source) {
    const tools::Assembly assembly = tools::assemble(source);
    lexed_.reserve(table_.lineCount());
    for (std::size_t i = 0; i < table_.lineCount(); ++i) lexed_.push_back(tools::lexLine(table_.line(i)));
    for (const tools::Symbol& s : assembly.symbols) {
      LabelInfo label;
      label.name = s.name;
      label.address = s.address;
      label.placed = s.address >= 0 && s.address < kMemorySize;
      if (label.placed) label.value = assembly.memory[static_cast<std::size_t>(s.address)];
      label.definition = {s.line - 1, 0, 0};
      index_.labels.push_back(std::move(label));
    }
    for (std::size_t i = 0; i < lexed_.size(); ++i) tokensOf(i);
    for (const tools::Diagnostic& d : assembly.errors) {
      const std::size_t line = d.line - 1;
      index_.diagnostics.push_back(
          {diagnosticSpan(line, table_.line(line), lexed_[line], d.message), Severity::Error, d.message});
    }
    return std::move(index_);
  }

 private:
  LabelInfo* labelDefinedOn(std::size_t line, std::string_view name) {
    for (LabelInfo& label : index_.labels)
      if (label.name == name && label.definition.line == line) return &label;
    return nullptr;
  }
  LabelInfo* label(std::string_view name) {
    for (LabelInfo& l : index_.labels)
      if (l.name == name) return &l;
    return nullptr;
  }

  void add(const Span& span, TokenRole role, const Token& token, const OpcodeInfo* op = nullptr,
           const ServiceInfo* service = nullptr) {
    index_.tokens.push_back({span, role, std::string(token.spelling), op, service});
  }

  void tokensOf(std::size_t line) {
    const std::string_view text = table_.line(line);
    const LexedLine& lexed = lexed_[line];
    const std::vector<Token>& tokens = lexed.tokens;
    std::size_t k = 0;
    std::vector<LabelInfo*> defined;
    while (k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::Colon) {
      const Span span = spanOf(line, text, tokens[k]);
      LabelInfo* l = tokens[k].kind == TokenKind::Name ? labelDefinedOn(line, tokens[k].spelling) : nullptr;
      if (l != nullptr && l->definition.end == 0) {
        l->definition = span;
        defined.push_back(l);
      }
      add(span, l != nullptr ? TokenRole::LabelDefinition : TokenRole::Unknown, tokens[k]);
      k += 2;
    }
    if (k >= tokens.size()) return;
    const Token& head = tokens[k];
    const OpcodeInfo* op = head.kind == TokenKind::Name ? tools::findMnemonic(head.spelling) : nullptr;
    const bool directive = head.kind == TokenKind::Name && isDirective(head.spelling);
    add(spanOf(line, text, head), op ? TokenRole::Mnemonic : directive ? TokenRole::Directive : TokenRole::Unknown,
        head, op);
    const bool isWord = directive && sameIgnoringCase(head.spelling, "word");
    if (isWord || sameIgnoringCase(head.spelling, "string"))
      for (LabelInfo* l : defined) l->onData = true;
    for (std::size_t j = k + 1; j < tokens.size(); ++j) operandToken(line, text, tokens[j], op, isWord);
  }

  void operandToken(std::size_t line, std::string_view text, const Token& token, const OpcodeInfo* op,
                    bool isWord) {
    const Span span = spanOf(line, text, token);
    switch (token.kind) {
      case TokenKind::Number: return add(span, TokenRole::Number, token);
      case TokenKind::Text: return add(span, TokenRole::Text, token);
      case TokenKind::Name: break;
      default: return add(span, TokenRole::Unknown, token);
    }
    // As the assembler resolves a name: an instruction's operand may be a
    // service, a word's only a label.
    if (op != nullptr) {
      if (const ServiceInfo* s = tools::findServiceName(token.spelling))
        return add(span, TokenRole::Service, token, nullptr, s);
    }
    if (op != nullptr || isWord) {
      if (LabelInfo* l = label(token.spelling)) {
        l->uses.push_back(span);
        return add(span, TokenRole::LabelUse, token);
      }
    }
    add(span, TokenRole::Unknown, token);
  }

  LineTable table_;
  std::vector<LexedLine> lexed_;
  SourceIndex index_;
};

}  // namespace

const IndexedToken* SourceIndex::tokenAt(std::size_t line, std::size_t column) const {
  for (const IndexedToken& t : tokens)
    if (t.span.contains(line, column)) return &t;
  return nullptr;
}

const LabelInfo* SourceIndex::findLabel(std::string_view name) const {
  for (const LabelInfo& l : labels)
    if (l.name == name) return &l;
  return nullptr;
}

SourceIndex indexSource(std::string_view source) { return Indexer(source).run(source); }

bool isLabelName(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

CompletionContext completionContext(std::string_view line, std::size_t column) {
  CompletionContext context;
  if (column > line.size()) column = line.size();
  const std::string_view before = line.substr(0, column);
  // The word being typed: the letters, digits and _ right before the cursor.
  std::size_t begin = column;
  auto wordChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (begin > 0 && wordChar(line[begin - 1])) --begin;
  context.wordBegin = begin;
  const LexedLine lexed = tools::lexLine(before.substr(0, begin));
  if (!lexed.usable || before.find(';') != std::string_view::npos) {
    // Either inside a string, or a ';' ended the statement: no completion
    // unless the ';' is inside a finished string (the lexer saw past it).
    bool inComment = true;
    if (lexed.usable) {
      const std::size_t semicolon = before.find(';');
      inComment = lexed.tokens.empty() ||
                  static_cast<std::size_t>(lexed.tokens.back().spelling.data() - before.data()) +
                          lexed.tokens.back().spelling.size() <=
                      semicolon;
    }
    if (inComment) return context;
  }
  std::size_t k = 0;
  const std::vector<Token>& tokens = lexed.tokens;
  while (k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::Colon) k += 2;
  if (k == tokens.size()) {
    context.slot = Slot::Head;
    return context;
  }
  if (k + 1 != tokens.size() || tokens[k].kind != TokenKind::Name) return context;  // past the operand
  context.opcode = tools::findMnemonic(tokens[k].spelling);
  context.wordDirective = sameIgnoringCase(tokens[k].spelling, "word");
  if (context.opcode != nullptr || context.wordDirective) context.slot = Slot::Operand;
  return context;
}

}  // namespace decmach::servers
