/*
 * Turns assembler source into memory words in two passes, then formats the diagnostics. The first
 * pass reads line by line, defines labels and claims addresses at a cursor; strings are stored at
 * once, while instructions and "word" values are queued, since their labels may come later. After
 * the last line the queue is resolved, error messages get their hints, and only a source without
 * errors goes on to the flow check. An error does not end the run, so one run reports many. Names
 * are kept as views, so the source must stay in place until assembling ends.
 */
#include "assembler/assembler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "assembler/flow_check.h"
#include "assembler/instruction_text.h"
#include "assembler/near_names.h"
#include "assembler/source_lexer.h"
#include "streams/characters.h"

namespace decmach::tools {

namespace {

// Numbers are summed in a wider type, saturating: anything past this is "too
// large" anyway.
constexpr std::int64_t kNumberCap = std::int64_t{1} << 40;

// Clamping after every step keeps the intermediate results far inside 64 bits, however many digits
// or terms the source has.
std::int64_t saturated(std::int64_t v) { return std::clamp(v, -kNumberCap, kNumberCap); }

std::int64_t numberValue(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) value = saturated(value * 10 + (c - '0'));
  return value;
}

// Byte columns from 0, the end exclusive: a four-byte name at the start of a line is 0 to 4.
struct Span {
  std::size_t column = 0;
  std::size_t endColumn = 0;
};

// An operand or value as written: an optional label and a constant.
struct Operand {
  std::string_view spelling;  // the whole expression
  Span span;
  // For "loop+2" this is "loop" and the constant is 2; for "-5" it is empty and the constant is
  // -5.
  std::string_view label;  // empty when there is none
  Span labelSpan;
  std::int64_t constant = 0;
};

// A word whose value waits for the labels: an instruction or a "word".
struct Pending {
  std::size_t line = 0;
  std::optional<Word> address;         // none when the word could not be placed
  const OpcodeInfo* opcode = nullptr;  // nullptr for "word"
  std::optional<Operand> operand;      // none when omitted
};

class Assembler {
 public:
  Assembly run(std::string_view source) {
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    while (!source.empty()) {
      const std::size_t end = source.find('\n');
      std::string_view text = source.substr(0, end);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      ++line_;
      lineText_ = text;
      statement(lexLine(text));
      // Without a newline the rest was the last line. A newline at the very end leaves an empty
      // source, so it starts no further line.
      if (end == std::string_view::npos) break;
      source.remove_prefix(end + 1);
    }
    // Labels after the last word get the address that follows it: after a word at 010, a closing
    // label is 011.
    bindLabels(cursor_);
    for (const Pending& p : pending_) resolve(p);
    for (Reference& r : result_.references) {
      const auto found = labels_.find(r.name);
      if (found != labels_.end()) r.symbol = found->second;
    }
    // Must come before the sort, because each unknown head remembers its error by index. The
    // lookups in undefinedLabel, made while resolving, rely on the same order.
    hintUnknownHeads();
    // Errors found while resolving were appended after those of the first pass; sorting by line
    // mixes them in.
    sortByLine(result_.errors);
    if (result_.ok()) warnAboutFlow();
    // The result is moved out, so an Assembler serves for one run.
    return std::move(result_);
  }

 private:
  // Stable, so that messages about the same line keep the order in which they were found.
  static void sortByLine(std::vector<Diagnostic>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  }

  // The piece must be a view into the current line, as token spellings are: its column is the
  // distance between the two pointers.
  Span spanOf(std::string_view piece) const {
    const auto column = static_cast<std::size_t>(piece.data() - lineText_.data());
    return {column, column + piece.size()};
  }
  // From the first byte of `first` to the last of `last`, both on the current line.
  std::string_view joined(const Token& first, const Token& last) const {
    const Span a = spanOf(first.spelling);
    const Span b = spanOf(last.spelling);
    return lineText_.substr(a.column, b.endColumn - a.column);
  }

  void error(std::size_t line, Span span, std::string message) {
    result_.errors.push_back({line, std::move(message), span.column, span.endColumn, Severity::Error});
  }
  void error(Span span, std::string message) { error(line_, span, std::move(message)); }

  // Takes any labels first, then at most one statement. Errors in it still let it claim its words
  // where their number is clear, so that later labels keep their addresses and one slip does not
  // cause a row of others.
  void statement(const LexedLine& lexed) {
    for (const LexError& e : lexed.errors) error({e.column, e.endColumn}, e.message);
    if (!lexed.usable) return;
    const std::vector<Token>& tokens = lexed.tokens;
    std::size_t k = 0;
    while (k + 1 < tokens.size() && tokens[k + 1].kind == TokenKind::Colon) {
      if (tokens[k].kind == TokenKind::Name) {
        defineLabel(tokens[k].spelling);
      } else {
        error(spanOf(tokens[k].spelling), "bad label " + quoted(tokens[k].spelling) +
                                              ": a label is a letter or _, then letters, digits or _");
      }
      // A bad label is stepped over like a good one, and the statement behind it is still
      // assembled.
      k += 2;
    }
    // A line of labels alone places nothing; they wait in unbound_ for the next word.
    if (k == tokens.size()) return;
    const Token& head = tokens[k];
    statementSpan_ = {spanOf(head.spelling).column, spanOf(tokens.back().spelling).endColumn};
    if (head.kind != TokenKind::Name) {
      error(spanOf(head.spelling), "expected a mnemonic or directive, found " + quoted(head.spelling));
      return;
    }
    const Token* operand = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;

    if (sameIgnoringCase(head.spelling, "string")) {
      if (k + 2 < tokens.size()) unexpected(tokens[k + 2]);
      return string(operand);
    }
    const bool isOrg = sameIgnoringCase(head.spelling, "org");
    const bool isWord = sameIgnoringCase(head.spelling, "word");
    const OpcodeInfo* op = isOrg || isWord ? nullptr : findMnemonic(head.spelling);
    if (!isOrg && !isWord && op == nullptr) {
      const Token* next = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
      // Recorded before the call to error, so the size of the list is the index this error is
      // about to get.
      unknownHeads_.push_back({result_.errors.size(), head.spelling, next == nullptr,
                               next != nullptr && next->kind == TokenKind::Name && startsStatement(next->spelling)});
      error(spanOf(head.spelling), "unknown mnemonic or directive " + quoted(head.spelling));
      place(1, Placement::Code);  // most likely meant as an instruction: keep the later addresses
      return;
    }
    std::size_t next = k + 1;
    std::optional<Operand> value;
    // Keeps two cases apart: an operand that is missing still has to be reported, while one that
    // failed to parse already was.
    bool bad = false;
    if (operand != nullptr) {
      value = parseOperand(tokens, next, head.spelling);
      bad = !value;
      if (!bad && next < tokens.size()) unexpected(tokens[next]);
    }
    if (isOrg) return org(value, bad);
    if (isWord) return word(value, bad);
    instruction(*op, value, bad);
  }

  static bool isDirective(std::string_view name) {
    return sameIgnoringCase(name, "org") || sameIgnoringCase(name, "word") || sameIgnoringCase(name, "string");
  }
  static bool startsStatement(std::string_view name) { return isDirective(name) || findMnemonic(name) != nullptr; }

  // A name in a statement's place that is no mnemonic: a label without its
  // colon (before a statement, or alone and used as a label), else a slip.
  void hintUnknownHeads() {
    std::unordered_set<std::string_view> used;
    for (const Reference& r : result_.references) used.insert(r.name);
    for (const UnknownHead& u : unknownHeads_) {
      std::string& message = result_.errors[u.error].message;
      // In "loop Load x" a statement follows, which is enough to take loop for a label. Alone on a
      // line it counts as one only if some operand uses that name.
      if (u.beforeStatement || (u.alone && used.contains(u.name))) {
        message += "; a label ends with a colon: " + quoted(std::string(u.name) + ":");
        continue;
      }
      std::vector<NameChoice> choices;
      for (const OpcodeInfo& op : kOpcodes) choices.push_back({op.name, true});
      for (std::string_view d : {"org", "word", "string"}) choices.push_back({d, true});
      const std::string near = nearestName(u.name, choices);
      if (!near.empty()) message += "; did you mean " + quoted(near) + "?";
    }
  }

  // "undefined label 'x'" with what it most likely meant: a line where it
  // stands without its colon, or a close name. Close names are looked for
  // among the first few names only: a source may be a great many.
  std::string undefinedLabel(std::string_view name, bool serviceAllowed) {
    std::string message = "undefined label " + quoted(name);
    if (!bareNamesKnown_)
      for (const UnknownHead& u : unknownHeads_)
        if (u.alone || u.beforeStatement) bareNames_.emplace(u.name, result_.errors[u.error].line);
    // The table is built at the first undefined label and then reused. If a name stands bare on
    // several lines, the first one is kept.
    bareNamesKnown_ = true;
    if (const auto bare = bareNames_.find(name); bare != bareNames_.end())
      return message + "; line " + std::to_string(bare->second) + " has " + quoted(name) + " without a colon";
    constexpr std::size_t kNamesLookedFor = 32;
    // An instruction may name a service and a "word" may not, so the same misspelling can have
    // different close names; each kind has its own cache.
    auto& cache = serviceAllowed ? nearOperands_ : nearValues_;
    auto found = cache.find(name);
    if (found == cache.end()) {
      // Names already in the cache still get their hint; only new ones past the limit go without.
      if (cache.size() >= kNamesLookedFor) return message;
      std::vector<NameChoice> choices;
      for (const Symbol& s : result_.symbols) choices.push_back({s.name, false});
      if (serviceAllowed)
        for (const ServiceInfo& s : kServices) choices.push_back({s.name, true});
      found = cache.emplace(name, nearestName(name, choices)).first;
    }
    return found->second.empty() ? message : message + "; did you mean " + quoted(found->second) + "?";
  }

  void unexpected(const Token& t) {
    error(spanOf(t.spelling), "unexpected " + quoted(t.spelling) + " after the operand");
  }

  // [+|-] primary { (+|-) number-or-character }, where only the first primary
  // may be a label (and then without a sign). On success `k` is left after
  // the expression; on failure the error is reported.
  std::optional<Operand> parseOperand(const std::vector<Token>& tokens, std::size_t& k, std::string_view head) {
    const std::size_t first = k;
    Operand result;
    int sign = 1;
    bool signed_ = false;
    auto fail = [&](std::size_t last) -> std::optional<Operand> {
      const std::string_view spelling = joined(tokens[first], tokens[std::min(last, tokens.size() - 1)]);
      const bool isWord = sameIgnoringCase(head, "word");
      error(spanOf(spelling), (isWord ? "bad value " : "bad operand ") + quoted(spelling) + " for " +
                                  (isWord ? std::string("word") : std::string(head)));
      return std::nullopt;
    };
    if (tokens[k].kind == TokenKind::Plus || tokens[k].kind == TokenKind::Minus) {
      sign = tokens[k].kind == TokenKind::Minus ? -1 : 1;
      signed_ = true;
      // A sign with nothing after it fails here, before tokens[k] is read past the end.
      if (++k == tokens.size()) return fail(k - 1);
    }
    const Token& primary = tokens[k];
    // A name after a sign, as in "-loop", matches neither branch and is reported as a bad operand.
    if (primary.kind == TokenKind::Name && !signed_) {
      result.label = primary.spelling;
      result.labelSpan = spanOf(primary.spelling);
    } else if (primary.kind == TokenKind::Number || primary.kind == TokenKind::Character) {
      result.constant = sign * termValue(primary);
    } else {
      return fail(k);
    }
    ++k;
    while (k < tokens.size() && (tokens[k].kind == TokenKind::Plus || tokens[k].kind == TokenKind::Minus)) {
      const int s = tokens[k].kind == TokenKind::Minus ? -1 : 1;
      if (k + 1 == tokens.size()) return fail(k);
      const Token& term = tokens[k + 1];
      if (term.kind != TokenKind::Number && term.kind != TokenKind::Character) return fail(k + 1);
      // For "data+10-3" the constant goes from 0 to 10 to 7; the label's address is added in
      // resolve.
      result.constant = saturated(result.constant + s * termValue(term));
      k += 2;
    }
    result.spelling = joined(tokens[first], tokens[k - 1]);
    result.span = spanOf(result.spelling);
    return result;
  }

  static std::int64_t termValue(const Token& t) {
    // Bytes from 0x80 up become negative: 0xE9 gives -23, the same value string() puts into
    // memory.
    if (t.kind == TokenKind::Character) return static_cast<std::int8_t>(t.bytes[0]);  // as strings store it
    return numberValue(t.spelling);
  }

  void defineLabel(std::string_view name) {
    const Span span = spanOf(name);
    // resolve looks an instruction's operand up among the services first, so a label of that name
    // could not be reached from one.
    if (findServiceName(name) != nullptr) {
      error(span, "label " + quoted(name) + " is the name of a service");
      return;
    }
    const auto found = labels_.find(name);
    if (found != labels_.end()) {
      error(span, "duplicate label " + quoted(name) + " (first defined on line " +
                      std::to_string(result_.symbols[found->second].line) + ")");
      return;
    }
    // The index of the symbol pushed on the next line; its address stays 0 until bindLabels sets
    // it.
    unbound_.push_back(result_.symbols.size());
    result_.symbols.push_back({std::string(name), 0, line_, span.column, span.endColumn});
    labels_.emplace(name, result_.symbols.size() - 1);
  }

  // The labels since the last word placed name the next one.
  void bindLabels(std::int64_t address) {
    // Several labels in a row all get the same address.
    for (std::size_t s : unbound_) result_.symbols[s].address = static_cast<Word>(address);
    unbound_.clear();
  }

  void org(const std::optional<Operand>& operand, bool bad) {
    if (bad) return;
    if (!operand || !operand->label.empty()) {
      error(operand ? operand->span : statementSpan_,
            !operand ? "org needs an address" : "org needs an address as a number, not " + quoted(operand->spelling));
      return;
    }
    const std::int64_t a = operand->constant;
    if (a < 0 || a >= kMemorySize) {
      error(operand->span, "operand " + quoted(operand->spelling) + " out of range 0..899");
      return;
    }
    // Waiting labels are not bound here, so a label in front of "org 100" names the word placed at
    // 100, not the old cursor.
    cursor_ = a;
    // The new stretch may run past the end as well and then gets an error of its own.
    reportedPastEnd_ = false;
  }

  void word(const std::optional<Operand>& operand, bool bad) {
    if (!operand && !bad) error(statementSpan_, "word needs a value");
    // The word is claimed even if its value is missing or bad, so the addresses after it do not
    // shift.
    const std::optional<Word> at = place(1, Placement::Data);
    if (operand) addPending(at, nullptr, *operand);
  }

  void instruction(const OpcodeInfo& op, const std::optional<Operand>& operand, bool bad) {
    if (!operand && !bad && op.operand != OperandKind::None) {
      error(statementSpan_, std::string(op.name) + " needs an operand");
      place(1, Placement::Code);
      return;
    }
    const std::optional<Word> at = place(1, Placement::Code);
    if (bad) return;
    if (operand) {
      addPending(at, &op, *operand);
    } else {
      // Without an operand the value is 0, and the word is the opcode times 1000.
      pending_.push_back({line_, at, &op, std::nullopt});
    }
  }

  void addPending(std::optional<Word> at, const OpcodeInfo* op, const Operand& operand) {
    // Services are left out of the references, which hold uses of labels only. For a "word" a
    // service name counts as a label; since none may be defined with it, resolve reports it as
    // undefined.
    const bool service = op != nullptr && !operand.label.empty() && findServiceName(operand.label) != nullptr;
    if (!operand.label.empty() && !service)
      result_.references.push_back(
          {std::string(operand.label), line_, operand.labelSpan.column, operand.labelSpan.endColumn});
    pending_.push_back({line_, at, op, operand});
  }

  void string(const Token* operand) {
    if (operand == nullptr || operand->kind != TokenKind::Text) {
      error(operand == nullptr ? statementSpan_ : spanOf(operand->spelling),
            operand == nullptr ? "string needs a quoted text"
                               : "string needs a quoted text, not " + quoted(operand->spelling));
      return;
    }
    const std::string& bytes = operand->bytes;
    // One word per byte and one for the closing 0: "ab" claims three words and stores 97, 98 and
    // 0. No label is involved, so they are stored at once.
    const std::optional<Word> at = place(bytes.size() + 1, Placement::String);
    if (!at) return;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      result_.memory[static_cast<std::size_t>(*at) + i] = static_cast<std::int8_t>(bytes[i]);
    result_.memory[static_cast<std::size_t>(*at) + bytes.size()] = 0;
  }

  // Claims `count` words from the cursor on; returns their first address when
  // all of them lie in memory and none was placed before.
  std::optional<Word> place(std::size_t count, Placement kind) {
    const std::int64_t start = cursor_;
    // Binds before the cursor moves, so the labels name the first word of this statement. It also
    // happens when the claim fails, so they do not pass on to a later statement.
    bindLabels(start);
    cursor_ = std::min<std::int64_t>(cursor_ + static_cast<std::int64_t>(count), kNumberCap);
    // Five words from 898 on would end at 903: none is placed, and the error names 900, the first
    // address outside. The cursor stays there, so later statements fail silently until an org.
    if (cursor_ > kMemorySize) {
      // Once per stretch of words: the statements after it are past 899 too.
      if (!reportedPastEnd_)
        error(statementSpan_, "address " + std::to_string(std::max<std::int64_t>(start, kMemorySize)) +
                                  " is past 899");
      reportedPastEnd_ = true;
      return std::nullopt;
    }
    bool clash = false;
    for (std::int64_t a = start; a < cursor_; ++a) {
      SourcePlace& owner = result_.places[static_cast<std::size_t>(a)];
      if (owner.kind != Placement::Nothing) {
        if (!clash)
          error(statementSpan_, "word placed twice: address " + threeDigits(static_cast<Word>(a)) +
                                    " already holds a word from line " + std::to_string(owner.line));
        clash = true;
      } else {
        // Free words are claimed even when others in the range clash, so a third statement placed
        // there is reported too.
        owner = {line_, 0, kind};
        statementSpans_[static_cast<std::size_t>(a)] = statementSpan_;
      }
    }
    // With no address returned, the caller stores nothing and the earlier statement's words stay
    // as they were.
    if (clash) return std::nullopt;
    return static_cast<Word>(start);
  }

  // Runs once all labels have addresses. The error line comes from the pending entry, since line_
  // now stands at the end of the source.
  void resolve(const Pending& p) {
    const bool isWord = p.opcode == nullptr;
    std::int64_t value = 0;
    if (p.operand) {
      const Operand& o = *p.operand;
      value = o.constant;
      if (!o.label.empty()) {
        if (const ServiceInfo* s = isWord ? nullptr : findServiceName(o.label)) {
          value = saturated(value + static_cast<Word>(s->service));
        } else {
          const auto found = labels_.find(o.label);
          if (found == labels_.end()) {
            error(p.line, o.labelSpan, undefinedLabel(o.label, !isWord));
            return;
          }
          const Word address = result_.symbols[found->second].address;
          value = saturated(value + address);
          // A code address used as a value may be reached in ways the flow
          // check cannot follow.
          if (isWord || p.opcode->operand != OperandKind::Target) roots_.push_back(static_cast<Word>(value));
        }
      }
    }
    Word w = 0;
    if (isWord) {
      if (value < INT32_MIN || value > INT32_MAX) {
        error(p.line, p.operand->span, "value " + quoted(p.operand->spelling) + " out of range of a word");
        return;
      }
      w = static_cast<Word>(value);
    } else {
      if (value < 0 || value > 999) {
        error(p.line, p.operand->span, "operand " + quoted(p.operand->spelling) + " out of range 0..999");
        return;
      }
      // The range check above keeps the value within the low three digits, so it cannot change the
      // opcode: opcode 5 with operand 42 gives 5042.
      w = static_cast<Word>(p.opcode->opcode) * 1000 + static_cast<Word>(value);
    }
    // A word without an address still went through the checks above, so errors in its operand are
    // reported as well.
    if (p.address) result_.memory[static_cast<std::size_t>(*p.address)] = w;
  }

  void warnAboutFlow() {
    for (FlowFinding& f : checkFlow(result_.memory, result_.places, roots_)) {
      const auto a = static_cast<std::size_t>(f.address);
      const Span span = statementSpans_[a];
      result_.warnings.push_back(
          {result_.places[a].line, std::move(f.message), span.column, span.endColumn, Severity::Warning});
    }
    sortByLine(result_.warnings);
  }

  struct UnknownHead {
    std::size_t error = 0;  // its index in result_.errors, before they are sorted
    std::string_view name;
    bool alone = false;            // nothing follows it on the line
    bool beforeStatement = false;  // a mnemonic or directive follows it
  };

  Assembly result_;
  std::vector<UnknownHead> unknownHeads_;
  bool bareNamesKnown_ = false;
  std::unordered_map<std::string_view, std::size_t> bareNames_;  // a name alone or before a statement -> its line
  std::unordered_map<std::string_view, std::string> nearOperands_, nearValues_;  // undefined label -> near name
  // Also the test for duplicates: a name is entered at its first definition and not replaced.
  std::unordered_map<std::string_view, std::size_t> labels_;  // name (a view into the source) -> index
  std::vector<std::size_t> unbound_;  // labels that wait for the next word placed
  std::vector<Pending> pending_;
  std::vector<Word> roots_;  // values that come from labels: addresses a run may reach
  // By address, so that a flow finding, which knows only an address, can mark the statement that
  // placed the word.
  std::array<Span, kMemorySize> statementSpans_{};
  // Wider than an address, because it may run past the end of memory; place caps it at kNumberCap.
  std::int64_t cursor_ = 0;
  bool reportedPastEnd_ = false;  // since the last org
  std::size_t line_ = 0;
  std::string_view lineText_;
  Span statementSpan_;
};

}  // namespace

Assembly assemble(std::string_view source) {
  // The assembler's tables are kept off the stack: the tools run on small stacks too.
  return std::make_unique<Assembler>()->run(source);
}

DebugInfo debugInfoOf(const Assembly& assembly, std::string_view sourceName) {
  DebugInfo info;
  info.symbols = assembly.symbols;
  // Labels with equal addresses stay in source order. The positions change, so indexes into the
  // assembly's own symbols do not fit this list.
  std::stable_sort(info.symbols.begin(), info.symbols.end(),
                   [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
  info.files.emplace_back(sourceName);
  info.places = assembly.places;
  return info;
}

namespace {

// The line as a terminal shows it: control bytes as '?'.
std::string shownLine(std::string_view text) {
  // Each replaced byte stays one byte and tabs are kept, so the marker line under it still fits.
  std::string shown(text);
  for (char& c : shown)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) c = '?';
  return shown;
}

// A byte that starts a character on the screen (not a UTF-8 continuation).
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string diagnosticHeading(const Diagnostic& d, std::string_view sourceName) {
  std::string text(sourceName);
  text += ':' + std::to_string(d.line) + ':' + std::to_string(d.column + 1) + ':';
  text += d.severity == Severity::Warning ? " warning: " : " error: ";
  return text + d.message;
}

// The source is kept as a view, so the text must outlive the formatter.
DiagnosticFormatter::DiagnosticFormatter(std::string_view sourceName, std::string_view source)
    : sourceName_(sourceName), source_(source) {
  if (source_.starts_with("\xEF\xBB\xBF")) source_.remove_prefix(3);
}

std::string_view DiagnosticFormatter::lineText(std::size_t line) const {
  if (line == 0) return {};
  // The position of the last line asked for is remembered, even across const calls. Rising line
  // numbers walk through the source once; a smaller one starts again from the top.
  if (line < cursorLine_) cursorLine_ = 1, cursorStart_ = 0;
  while (cursorLine_ < line) {
    const std::size_t end = source_.find('\n', cursorStart_);
    if (end == std::string_view::npos) return {};
    cursorStart_ = end + 1;
    ++cursorLine_;
  }
  std::string_view text = source_.substr(cursorStart_);
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

std::string DiagnosticFormatter::format(const Diagnostic& d) const {
  // A long line is shown as a stretch around what the message is about.
  constexpr std::size_t kShown = 160, kBefore = 60;
  std::string text = diagnosticHeading(d, sourceName_) + '\n';
  std::string_view line = lineText(d.line);
  std::size_t column = std::min(d.column, line.size());
  // At least one column wide, even for an empty span or one past the end of the line. The upper
  // bound is never below the lower one, as std::clamp requires.
  std::size_t end = std::clamp(d.endColumn, column + 1, std::max(line.size(), column + 1));
  std::string lead;
  if (line.size() > kShown) {
    // An error at column 200 shows the line from byte 140 on, behind "...", and its column becomes
    // 60. The loop below moves the start back if it falls inside a UTF-8 character.
    std::size_t from = column > kBefore ? column - kBefore : 0;
    while (from > 0 && !startsCharacter(line[from])) --from;
    if (from > 0) lead = "...";
    line = line.substr(from, kShown);
    column -= from;
    end = std::min(end - from, std::max(line.size(), column + 1));
  }
  text += lead + shownLine(line) + '\n';
  std::string marks(lead.size(), ' ');
  // One space per character, not per byte, and tabs are copied, so the caret lines up under text
  // with accents or tabs.
  for (std::size_t i = 0; i < column && i < line.size(); ++i)
    if (startsCharacter(line[i])) marks += line[i] == '\t' ? '\t' : ' ';
  marks += '^';
  // The caret takes the first column and tildes the others: a span from 4 to 8 gives "^~~~".
  for (std::size_t i = column + 1; i < end && i < line.size(); ++i)
    if (startsCharacter(line[i])) marks += '~';
  return text + marks + '\n';
}

std::string DiagnosticFormatter::format(std::span<const Diagnostic> diagnostics) const {
  std::string text;
  for (const Diagnostic& d : diagnostics) text += format(d);
  return text;
}

std::string formatDiagnostics(const std::vector<Diagnostic>& diagnostics, std::string_view sourceName,
                              std::string_view source) {
  return DiagnosticFormatter(sourceName, source).format(diagnostics);
}

std::string formatDiagnostics(const std::vector<Diagnostic>& diagnostics, std::string_view sourceName) {
  std::string text;
  for (const Diagnostic& d : diagnostics) text += diagnosticHeading(d, sourceName) + '\n';
  return text;
}

}  // namespace decmach::tools
