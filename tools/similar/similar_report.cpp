/*
 * Turns scored pairs into a readable text or a JSON document. Both go the same way: a stretch is a
 * run of token positions, and spanOf maps it to source lines, or to addresses when the fingerprint
 * carries no source. Nothing is compared or sorted here, so pairs appear in the order given. The
 * indexes in a pair are used unchecked, so the caller must pass the same vector of programs that
 * the pairs were made from.
 */
#include "tools/similar/similar_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "tools/test_runner/escape.h"

namespace decmach::tools::similar {

namespace {

// The source lines (from 1) or, without a source, the addresses a stretch covers.
struct Span {
  std::size_t first = 0, last = 0;
  bool lines = false;
};

Span spanOf(const Fingerprint& f, std::size_t from, std::size_t length) {
  Span s;
  s.lines = !f.sourceLines.empty();
  bool any = false;
  for (std::size_t i = from; i < from + length; ++i) {
    const Word address = f.tokens[i].address;
    const std::size_t at = s.lines ? f.notes.placeOf(address).line : static_cast<std::size_t>(address);
    if (s.lines && at == 0) continue;
    s.first = any ? std::min(s.first, at) : at;
    s.last = any ? std::max(s.last, at) : at;
    any = true;
  }
  return s;
}

std::string spanText(const Span& s) {
  char buffer[64];
  if (s.lines)
    std::snprintf(buffer, sizeof buffer, "lines %zu-%zu", s.first, s.last);
  else
    std::snprintf(buffer, sizeof buffer, "addresses %03zu-%03zu", s.first, s.last);
  return buffer;
}

std::string scoreText(double score) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2f", score);
  return buffer;
}

// A cell of a column: the text cut or padded to `width` (counted in bytes of
// printable text; tabs as spaces).
std::string cell(std::string text, std::size_t width) {
  for (char& c : text)
    if (c == '\t') c = ' ';
  text = printableLine(text);
  // The cut leaves room for the mark: 50 bytes at width 38 become 37 and "~". It must come before
  // the padding, whose unsigned subtraction would wrap for a longer text.
  if (text.size() > width) text = text.substr(0, width - 1) + "~";
  return text + std::string(width - text.size(), ' ');
}

constexpr std::size_t kColumn = 38;
constexpr std::size_t kMostRows = 12;

std::string sideBySide(const Fingerprint& a, const Span& sa, const Fingerprint& b, const Span& sb) {
  if (!sa.lines || !sb.lines) return "";
  std::string out;
  const std::size_t rows = std::max(sa.last - sa.first, sb.last - sb.first) + 1;
  for (std::size_t r = 0; r < std::min(rows, kMostRows); ++r) {
    const auto side = [&](const Fingerprint& f, const Span& s) {
      const std::size_t line = s.first + r;
      // A side that has run out is blank but as wide as a numbered one (5 for the number, then the
      // column), which keeps the bar in line. The tests also guard the index into sourceLines.
      if (line > s.last || line == 0 || line > f.sourceLines.size()) return std::string(kColumn + 5, ' ');
      char number[32];
      std::snprintf(number, sizeof number, "%4zu ", line);
      return std::string(number) + cell(f.sourceLines[line - 1], kColumn);
    };
    out += "    " + side(a, sa) + " | " + side(b, sb);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\n";
  }
  if (rows > kMostRows) out += "    ... (" + std::to_string(rows - kMostRows) + " more lines)\n";
  return out;
}

}  // namespace

std::string textReport(const std::vector<Fingerprint>& programs, const std::vector<Pair>& pairs, std::size_t compared) {
  std::string out;
  std::size_t usable = 0;
  for (const Fingerprint& f : programs) {
    if (f.problem.empty())
      ++usable;
    else
      out += "not compared: " + printableName(f.name) + ": " + printableLine(f.problem) + "\n";
  }
  out += std::to_string(usable) + (usable == 1 ? " submission, " : " submissions, ") + std::to_string(compared) +
         (compared == 1 ? " pair" : " pairs");
  if (pairs.empty()) return out + "\n";
  out += "; the " + std::to_string(pairs.size()) + " most alike:\n";
  std::size_t rank = 0;
  for (const Pair& p : pairs) {
    const Fingerprint &a = programs[p.a], &b = programs[p.b];
    out += "\n" + std::to_string(++rank) + ". " + scoreText(p.score) + "  " + printableName(a.name) + "  " +
           printableName(b.name) + "\n";
    for (const Stretch& s : p.stretches) {
      const Span sa = spanOf(a, s.a, s.length), sb = spanOf(b, s.b, s.length);
      out += "  " + std::to_string(s.length) + " words alike: " + printableName(a.name) + " " + spanText(sa) +
             ", " + printableName(b.name) + " " + spanText(sb) + "\n";
      out += sideBySide(a, sa, b, sb);
    }
  }
  return out;
}

// The ordered JSON type keeps keys in the order they are set here, so the layout of the report is
// stable.
std::string jsonReport(const std::vector<Fingerprint>& programs, const std::vector<Pair>& pairs, std::size_t compared) {
  using Json = nlohmann::ordered_json;
  Json r;
  r["format"] = "decmach-similar-report";
  r["version"] = 1;
  r["submissions"] = Json::array();
  for (const Fingerprint& f : programs) {
    Json s = {{"name", printableName(f.name)}, {"words", f.tokens.size()}};
    if (!f.problem.empty()) s["problem"] = printableLine(f.problem);
    r["submissions"].push_back(s);
  }
  r["compared"] = compared;
  r["pairs"] = Json::array();
  for (const Pair& p : pairs) {
    Json stretches = Json::array();
    for (const Stretch& s : p.stretches) {
      const auto side = [&](const Fingerprint& f, std::size_t from) {
        const Span sp = spanOf(f, from, s.length);
        // The addresses are those of the first and last token, while the lines below are the
        // lowest and highest of the span. The length must be at least 1.
        Json j = {{"first_address", f.tokens[from].address}, {"last_address", f.tokens[from + s.length - 1].address}};
        if (sp.lines) {
          j["first_line"] = sp.first;
          j["last_line"] = sp.last;
        }
        return j;
      };
      stretches.push_back({{"words", s.length}, {"a", side(programs[p.a], s.a)}, {"b", side(programs[p.b], s.b)}});
    }
    // The score keeps three decimals here, against two in the text: 0.87654 becomes 877 / 1000 =
    // 0.877.
    r["pairs"].push_back({{"a", printableName(programs[p.a].name)},
                          {"b", printableName(programs[p.b].name)},
                          {"score", std::round(p.score * 1000) / 1000},
                          {"stretches", stretches}});
  }
  return r.dump(1) + "\n";
}

}  // namespace decmach::tools::similar
