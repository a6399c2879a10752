#include "servers/lsp/source_index.h"

#include <algorithm>
#include <set>
#include <utility>

#include "assembler/assembler.h"
#include "assembler/instruction_text.h"
#include "assembler/source_lexer.h"
#include "servers/lsp/text_positions.h"
#include "streams/characters.h"

namespace decmach::servers {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using tools::LexedLine;
using tools::Token;
using tools::TokenKind;

bool isDirective(std::string_view name) {
  return sameIgnoringCase(name, "org") || sameIgnoringCase(name, "word") || sameIgnoringCase(name, "string");
}

// The token's spelling must be a view into lineText itself, since the column is the distance
// between the two pointers. In "  org 5" the token org starts 2 bytes in and gets the columns 2 to
// 5.
Span spanOf(std::size_t line, std::string_view lineText, const Token& token) {
  const auto begin = static_cast<std::size_t>(token.spelling.data() - lineText.data());
  return {line, begin, begin + token.spelling.size()};
}

// The statement's text: from its first non-blank byte to the comment or the
// end; where a diagnostic without columns is shown.
Span statementSpan(std::size_t line, std::string_view text, const LexedLine& lexed) {
  // Without tokens the span is the line with its outer blanks cut off. "  ;x " gives 2 to 4, and a
  // line of three spaces gives the empty span 3 to 3.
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

class Indexer {
 public:
  // run must be given this same text: the line table and the mark's length come from here, the
  // assembly from there.
  explicit Indexer(std::string_view source)
      : table_(source), bom_(source.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0) {}

  SourceIndex run(std::string_view source) {
    assembly_ = tools::assemble(source);
    for (const tools::Symbol& s : assembly_.symbols) {
      LabelInfo label;
      label.name = s.name;
      label.address = s.address;
      label.placed = s.address >= 0 && s.address < kMemorySize;
      if (label.placed) {
        const auto a = static_cast<std::size_t>(s.address);
        label.value = assembly_.memory[a];
        const tools::Placement kind = assembly_.places[a].kind;
        label.onData = kind == tools::Placement::Data || kind == tools::Placement::String;
      }
      label.definition = {s.line - 1, s.column, s.endColumn};
      index_.labels.push_back(std::move(label));
    }
    for (const tools::Reference& r : assembly_.references)
      if (r.symbol != tools::Reference::kUndefined && r.symbol < index_.labels.size())
        index_.labels[r.symbol].uses.push_back({r.line - 1, r.column, r.endColumn});
    // Where definitions and uses start, for the tokens: a source of many
    // thousand lines is indexed in time proportional to its size.
    for (const LabelInfo& l : index_.labels) definitions_.insert({l.definition.line, l.definition.begin});
    for (const LabelInfo& l : index_.labels)
      for (const Span& u : l.uses) uses_.insert({u.line, u.begin});
    for (std::size_t i = 0; i < table_.lineCount(); ++i) tokensOf(i);
    placedWords();
    for (std::size_t i = 0; i < table_.lineCount(); ++i) commentOf(i);
    addDiagnostics(assembly_.errors);
    addDiagnostics(assembly_.warnings);
    // In source order, as they are shown and capped: the assembler reports
    // some errors only after its pass over all lines.
    std::stable_sort(index_.diagnostics.begin(), index_.diagnostics.end(),
                     [](const SourceDiagnostic& a, const SourceDiagnostic& b) {
                       return std::pair(a.span.line, a.span.begin) < std::pair(b.span.line, b.span.begin);
                     });
    // The assembler skips a byte order mark and counts the first line's
    // columns after it; the document's columns count it.
    if (bom_ > 0) {
      auto shift = [this](Span& span) {
        if (span.line == 0) {
          span.begin += bom_;
          span.end += bom_;
        }
      };
      for (LabelInfo& l : index_.labels) {
        shift(l.definition);
        for (Span& u : l.uses) shift(u);
      }
      for (IndexedToken& t : index_.tokens) shift(t.span);
      for (StatementInfo& st : index_.statements) shift(st.span);
      for (UndefinedUse& u : index_.undefinedUses) shift(u.span);
      for (Span& c : index_.comments) shift(c);
      for (SourceDiagnostic& d : index_.diagnostics) shift(d.span);
    }
    return std::move(index_);
  }

 private:
  // Takes the messages over from the assembly (a source full of errors has
  // tens of thousands).
  void addDiagnostics(std::vector<tools::Diagnostic>& list) {
    for (tools::Diagnostic& d : list) {
      const std::size_t line = d.line > 0 ? d.line - 1 : 0;
      Span span{line, d.column, d.endColumn};
      if (span.end <= span.begin && line < table_.lineCount())
        span = statementSpan(line, lineText(line), tools::lexLine(lineText(line)));
      index_.diagnostics.push_back(
          {span, d.severity == tools::Severity::Warning ? Severity::Warning : Severity::Error, std::move(d.message)});
    }
  }

  // The start alone identifies a token, since no two tokens on a line begin at the same byte.
  bool isDefinition(const Span& span) const { return definitions_.contains({span.line, span.begin}); }
  bool isUse(const Span& span) const { return uses_.contains({span.line, span.begin}); }

  void add(const Span& span, TokenRole role, const Token& token, const OpcodeInfo* op = nullptr,
           const ServiceInfo* service = nullptr) {
    index_.tokens.push_back({span, role, std::string(token.spelling), op, service, false});
  }

  // The first word each statement placed, from the assembler's table of
  // places: a line's statement placed a run of words from its first.
  void placedWords() {
    std::vector<std::pair<Word, std::size_t>> first(table_.lineCount(), {-1, 0});
    for (std::size_t a = 0; a < assembly_.places.size(); ++a) {
      const tools::SourcePlace& p = assembly_.places[a];
      if (p.kind == tools::Placement::Nothing || p.line == 0 || p.line > first.size()) continue;
      auto& [address, words] = first[p.line - 1];
      if (address < 0) address = static_cast<Word>(a);
      ++words;
    }
    for (StatementInfo& st : index_.statements) {
      const auto& [address, words] = first[st.line];
      st.placed = address >= 0;
      st.address = st.placed ? address : 0;
      st.words = words;
    }
  }

  // A comment: the first ';' outside a string or character literal.
  void commentOf(std::size_t line) {
    const std::string_view text = lineText(line);
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (quote != 0) {
        if (c == '\\') ++i;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == ';') {
        index_.comments.push_back({line, i, text.size()});
        return;
      }
    }
  }

  void tokensOf(std::size_t line) {
    const std::string_view text = lineText(line);
    // Each line is lexed again here rather than kept: a large source's
    // tokens would otherwise be held twice.
    const LexedLine lexed = tools::lexLine(text);
    const std::vector<Token>& tokens = lexed.tokens;
    std::size_t k = 0;
    while (k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::Colon) {
      const Span span = spanOf(line, text, tokens[k]);
      add(span, isDefinition(span) ? TokenRole::LabelDefinition : TokenRole::Unknown, tokens[k]);
      k += 2;
    }
    if (k >= tokens.size()) return;
    const Token& head = tokens[k];
    const OpcodeInfo* op = head.kind == TokenKind::Name ? tools::findMnemonic(head.spelling) : nullptr;
    const bool directive = head.kind == TokenKind::Name && isDirective(head.spelling);
    add(spanOf(line, text, head), op ? TokenRole::Mnemonic : directive ? TokenRole::Directive : TokenRole::Unknown,
        head, op);
    index_.tokens.back().head = true;
    const Span headSpan = index_.tokens.back().span;
    index_.statements.push_back({line, {line, headSpan.begin, spanOf(line, text, tokens.back()).end}, false, 0, 0});
    for (std::size_t j = k + 1; j < tokens.size(); ++j) operandToken(line, text, tokens[j], op, op || directive);
  }

  // `known`: the statement's head is a mnemonic or directive, so a name the
  // assembler could not resolve is a label used but defined nowhere.
  void operandToken(std::size_t line, std::string_view text, const Token& token, const OpcodeInfo* op, bool known) {
    const Span span = spanOf(line, text, token);
    switch (token.kind) {
      case TokenKind::Number: return add(span, TokenRole::Number, token);
      case TokenKind::Text: return add(span, TokenRole::Text, token);
      case TokenKind::Character: return add(span, TokenRole::Character, token);
      case TokenKind::Name: break;
      default: return;  // signs, colons: nothing to tell
    }
    if (isUse(span)) return add(span, TokenRole::LabelUse, token);
    // As the assembler resolves a name: a label first, then for an
    // instruction a service.
    if (op != nullptr)
      if (const ServiceInfo* s = tools::findServiceName(token.spelling))
        return add(span, TokenRole::Service, token, nullptr, s);
    add(span, TokenRole::Unknown, token);
    if (known)
      index_.undefinedUses.push_back({std::string(token.spelling), span, op != nullptr});
  }

  // A line as the assembler reads it: the first without its byte order mark.
  std::string_view lineText(std::size_t line) const {
    const std::string_view text = table_.line(line);
    return line == 0 ? text.substr(bom_) : text;
  }

  LineTable table_;
  std::size_t bom_;  // the bytes of a byte order mark before the first line
  tools::Assembly assembly_;
  std::set<std::pair<std::size_t, std::size_t>> definitions_;  // (line, column)
  std::set<std::pair<std::size_t, std::size_t>> uses_;
  SourceIndex index_;
};

}  // namespace

// A span also contains the column just after its last byte, so a cursor right behind a word still
// finds it. Where tokens at 0 to 4 and 4 to 6 touch, column 4 gives the earlier one.
const IndexedToken* SourceIndex::tokenAt(std::size_t line, std::size_t column) const {
  for (const IndexedToken& t : tokens)
    if (t.span.contains(line, column)) return &t;
  return nullptr;
}

// The comparison is exact, case included. The pointer refers into labels and is valid as long as
// that vector is unchanged.
const LabelInfo* SourceIndex::findLabel(std::string_view name) const {
  for (const LabelInfo& l : labels)
    if (l.name == name) return &l;
  return nullptr;
}

SourceIndex indexSource(std::string_view source) { return Indexer(source).run(source); }

bool isLabelName(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // The ranges are plain ASCII, so the result does not depend on the locale. "_a1" is accepted and
  // "1a" fails here.
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

CompletionContext completionContext(std::string_view line, std::size_t column) {
  CompletionContext context;
  // A client may place the cursor past the end of the line. Such a column counts as the end.
  if (column > line.size()) column = line.size();
  const std::string_view before = line.substr(0, column);
  // The word being typed: the letters, digits and _ right before the cursor.
  std::size_t begin = column;
  auto wordChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (begin > 0 && wordChar(line[begin - 1])) --begin;
  context.wordBegin = begin;
  // Lexed without the word being typed, which would otherwise look like a finished operand. For
  // "word ta" with the cursor at 7, the word begins at 5 and just "word " is lexed, so the operand
  // counts as open.
  const LexedLine lexed = tools::lexLine(before.substr(0, begin));
  if (!lexed.usable || before.find(';') != std::string_view::npos) {
    // Either inside a string, or a ';' ended the statement: no completion
    // unless the ';' is inside a finished string (the lexer saw past it).
    bool inComment = true;
    // The last token decides. If it ends at or before the first semicolon, that semicolon began a
    // comment. In string "a;b" it stands at column 9 and the last token ends after it, so it is
    // part of the text. A line that is not usable stays marked as a comment.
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
  // Nothing but labels stands before the word, or nothing at all, so a statement starts here.
  if (k == tokens.size()) {
    context.slot = Slot::Head;
    return context;
  }
  // After the head: an operand is being typed when nothing follows the head
  // yet, or the operand so far ends in a sign (loop+, table-).
  if (tokens[k].kind != TokenKind::Name) return context;
  // "word " and "word table+" still wait for an operand, while "word 5 " is complete and gets no
  // slot. tokens.back() exists because k is below the size.
  const bool operandOpen = k + 1 == tokens.size() || tokens.back().kind == TokenKind::Plus ||
                           tokens.back().kind == TokenKind::Minus;
  if (!operandOpen) return context;
  context.opcode = tools::findMnemonic(tokens[k].spelling);
  context.wordDirective = sameIgnoringCase(tokens[k].spelling, "word");
  // Other heads, org and string among them, leave the slot at None, since they take no label here.
  if (context.opcode != nullptr || context.wordDirective) context.slot = Slot::Operand;
  return context;
}

}  // namespace decmach::servers
