// Quick fixes: the closest name for an unknown mnemonic, service or label,
// the missing colon after a label, a Halt where execution can run on into
// data, and renaming a label that is defined nowhere to one that is.
#include <algorithm>

#include "assembler/instruction_text.h"
#include "assembler/near_names.h"
#include "servers/lsp/features.h"
#include "streams/characters.h"

namespace decmach::servers {

namespace {

// The closest name, by the assembler's own rule: the fix offers what its
// "did you mean" says.
std::string nearest(std::string_view typed, const std::vector<std::string>& names, bool ignoreCase,
                    std::vector<tools::NameChoice>&& more = {}) {
  std::vector<tools::NameChoice> choices;
  for (const std::string& n : names) choices.push_back({n, ignoreCase});
  for (tools::NameChoice& c : more) choices.push_back(c);
  return tools::nearestName(typed, choices);
}

struct Candidate {
  std::string name;
  std::size_t distance = 0;
};

bool overlaps(const Span& span, const Position& start, const Position& end) {
  if (span.line < start.line || span.line > end.line) return false;
  if (span.line == start.line && span.end < start.character) return false;
  if (span.line == end.line && span.begin > end.character) return false;
  return true;
}

bool isStatementHead(std::string_view name) {
  return tools::findMnemonic(name) != nullptr || sameIgnoringCase(name, "org") || sameIgnoringCase(name, "word") ||
         sameIgnoringCase(name, "string");
}

class Actions {
 public:
  Actions(const Document& document, const json& params)
      : document_(document), index_(document.index()),
        start_(document.bytePosition(objectField(objectField(params, "range"), "start"))),
        end_(document.bytePosition(objectField(objectField(params, "range"), "end"))) {}

  // A range over a whole file full of slips gets the fixes of its first
  // ones: each fix of an undefined label looks at every use of it.
  static constexpr std::size_t kMostActions = 100;

  json run() {
    for (std::size_t i = 0; i < index_.tokens.size() && !full(); ++i) {
      const IndexedToken& t = index_.tokens[i];
      if (t.head && t.role == TokenRole::Unknown && overlaps(t.span, start_, end_)) unknownHead(i);
    }
    for (const UndefinedUse& use : index_.undefinedUses)
      if (!full() && overlaps(use.span, start_, end_)) undefined(use);
    for (const SourceDiagnostic& d : index_.diagnostics)
      if (!full() && d.severity == Severity::Warning && overlaps(d.span, start_, end_) &&
          d.message.starts_with("execution can run past this instruction into"))
        runsOn(d);
    return std::move(actions_);
  }

 private:
  bool full() const { return actions_.size() >= kMostActions; }

  // The diagnostic about a span, as it was published.
  json diagnosticsAt(const Span& span) const {
    json found = json::array();
    for (const SourceDiagnostic& d : index_.diagnostics)
      if (d.span.line == span.line && d.span.begin <= span.begin && d.span.end >= span.end)
        found.push_back(diagnosticJson(document_, d));
    return found;
  }

  void add(std::string title, json edits, json diagnostics, bool preferred) {
    json action = {{"title", std::move(title)},
                   {"kind", "quickfix"},
                   {"diagnostics", std::move(diagnostics)},
                   {"edit", {{"changes", {{document_.uri(), std::move(edits)}}}}}};
    if (preferred) action["isPreferred"] = true;
    actions_.push_back(std::move(action));
  }

  json replace(const Span& span, const std::string& text) const {
    return {{"range", document_.range(span)}, {"newText", text}};
  }

  void unknownHead(std::size_t i) {
    const IndexedToken& head = index_.tokens[i];
    const json diagnostics = diagnosticsAt(head.span);
    // "loop Load x": a label without its colon.
    const bool nextIsHead = i + 1 < index_.tokens.size() && index_.tokens[i + 1].span.line == head.span.line &&
                            isStatementHead(index_.tokens[i + 1].text);
    if (nextIsHead && isLabelName(head.text) && index_.findLabel(head.text) == nullptr) {
      const Span at{head.span.line, head.span.end, head.span.end};
      add("Add the missing colon: '" + head.text + ":'", json::array({replace(at, ":")}), diagnostics, true);
      return;
    }
    std::vector<std::string> heads;
    for (const OpcodeInfo& op : kOpcodes) heads.emplace_back(op.name);
    for (const char* d : {"org", "word", "string"}) heads.emplace_back(d);
    const std::string near = nearest(head.text, heads, true);
    if (!near.empty()) add("Change to '" + near + "'", json::array({replace(head.span, near)}), diagnostics, true);
  }

  void undefined(const UndefinedUse& use) {
    const json diagnostics = diagnosticsAt(use.span);
    std::vector<std::string> labelNames;
    for (const LabelInfo& l : index_.labels) labelNames.push_back(l.name);
    std::vector<tools::NameChoice> services;
    if (use.serviceAllowed)
      for (const ServiceInfo& s : kServices) services.push_back({s.name, true});
    const std::string near = nearest(use.name, labelNames, false, std::move(services));
    if (!near.empty()) add("Change to '" + near + "'", json::array({replace(use.span, near)}), diagnostics, true);
    // Every use of the undefined name renamed to a defined label: the closest
    // labels first, then the others, at most a few.
    std::vector<Candidate> labels;
    for (const std::string& name : labelNames) labels.push_back({name, tools::editDistance(use.name, name, false)});
    std::stable_sort(labels.begin(), labels.end(), [](const Candidate& x, const Candidate& y) { return x.distance < y.distance; });
    constexpr std::size_t kMostRenames = 3;
    for (std::size_t i = 0; i < labels.size() && i < kMostRenames; ++i) {
      json edits = json::array();
      for (const UndefinedUse& other : index_.undefinedUses)
        if (other.name == use.name) edits.push_back(replace(other.span, labels[i].name));
      add("Rename every '" + use.name + "' to '" + labels[i].name + "'", std::move(edits), diagnostics, false);
    }
  }

  // A warning that execution runs on past the statement: a Halt after it.
  void runsOn(const SourceDiagnostic& d) {
    const auto st = std::lower_bound(index_.statements.begin(), index_.statements.end(), d.span.line,
                                     [](const StatementInfo& s, std::size_t line) { return s.line < line; });
    if (st == index_.statements.end() || st->line != d.span.line) return;
    const std::string_view line = document_.lines().line(st->line);
    std::string indent(line.substr(0, std::min(st->span.begin, line.size())));
    for (char& c : indent)
      if (c != '\t') c = ' ';
    const Span end{st->line, line.size(), line.size()};
    // The line end the file uses after this line.
    const std::size_t after = document_.lines().lineStart(st->line) + line.size();
    const std::string lineEnd = document_.text().compare(after, 2, "\r\n") == 0 ? "\r\n" : "\n";
    add("Add a Halt after this statement", json::array({replace(end, lineEnd + indent + "Halt")}),
        json::array({diagnosticJson(document_, d)}), true);
  }

  const Document& document_;
  const SourceIndex& index_;
  Position start_;
  Position end_;
  json actions_ = json::array();
};

}  // namespace

json codeActions(const Document& document, const json& params) { return Actions(document, params).run(); }

}  // namespace decmach::servers
