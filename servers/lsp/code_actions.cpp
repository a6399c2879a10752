// Quick fixes: the closest name for an unknown mnemonic, service or label,
// the missing colon after a label, a Halt where execution can run on into
// data, and renaming a label that is defined nowhere to one that is.
#include <algorithm>

#include "assembler/instruction_text.h"
#include "servers/lsp/features.h"
#include "streams/characters.h"

namespace decmach::servers {

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The edit distance between two names, with a swap of neighbours counting one.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

struct Candidate {
  std::string name;
  std::size_t distance = 0;
};

// The candidates near enough to `name` to be what was meant, closest first.
std::vector<Candidate> closestNames(std::string_view name, const std::vector<std::string>& candidates,
                                    bool ignoreCase) {
  const std::size_t limit = std::max<std::size_t>(1, (name.size() + 2) / 3);
  std::vector<Candidate> near;
  for (const std::string& c : candidates) {
    const std::size_t d = ignoreCase ? distance(lowered(name), lowered(c)) : distance(name, c);
    if (d <= limit && c != name) near.push_back({c, d});
  }
  std::stable_sort(near.begin(), near.end(), [](const Candidate& x, const Candidate& y) { return x.distance < y.distance; });
  return near;
}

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

  json run() {
    for (std::size_t i = 0; i < index_.tokens.size(); ++i) {
      const IndexedToken& t = index_.tokens[i];
      if (t.head && t.role == TokenRole::Unknown && overlaps(t.span, start_, end_)) unknownHead(i);
    }
    for (const UndefinedUse& use : index_.undefinedUses)
      if (overlaps(use.span, start_, end_)) undefined(use);
    for (const StatementInfo& st : index_.statements)
      if (overlaps(st.span, start_, end_)) runsOn(st);
    return std::move(actions_);
  }

 private:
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
    const std::vector<Candidate> near = closestNames(head.text, heads, true);
    if (!near.empty())
      add("Change to '" + near.front().name + "'", json::array({replace(head.span, near.front().name)}), diagnostics,
          true);
  }

  void undefined(const UndefinedUse& use) {
    const json diagnostics = diagnosticsAt(use.span);
    std::vector<std::string> labelNames;
    for (const LabelInfo& l : index_.labels) labelNames.push_back(l.name);
    std::vector<std::string> services;
    if (use.callOperand)
      for (const ServiceInfo& s : kServices) services.emplace_back(s.name);
    // Services are matched in any case, as the assembler reads them.
    std::vector<Candidate> near = closestNames(use.name, labelNames, false);
    for (const Candidate& c : closestNames(use.name, services, true)) near.push_back(c);
    std::stable_sort(near.begin(), near.end(), [](const Candidate& x, const Candidate& y) { return x.distance < y.distance; });
    if (!near.empty())
      add("Change to '" + near.front().name + "'", json::array({replace(use.span, near.front().name)}), diagnostics,
          true);
    // Every use of the undefined name renamed to a defined label: the closest
    // labels first, then the others, at most a few.
    std::vector<Candidate> labels;
    for (const std::string& name : labelNames) labels.push_back({name, distance(use.name, name)});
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
  void runsOn(const StatementInfo& st) {
    for (const SourceDiagnostic& d : index_.diagnostics) {
      if (d.severity != Severity::Warning || d.span.line != st.line ||
          !d.message.starts_with("execution can run past this instruction into"))
        continue;
      const std::string_view line = document_.lines().line(st.line);
      std::string indent(line.substr(0, std::min(st.span.begin, line.size())));
      for (char& c : indent)
        if (c != '\t') c = ' ';
      const Span end{st.line, line.size(), line.size()};
      add("Add a Halt after this statement", json::array({replace(end, "\n" + indent + "Halt")}),
          json::array({diagnosticJson(document_, d)}), true);
      return;
    }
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
