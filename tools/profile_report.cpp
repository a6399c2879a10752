/*
 * Turns the counts of one run into a text table, a JSON document or the source with counts beside
 * it. Each form first has analysis::countsByLine group the counts by source line; the two reports
 * then let hottest() pick and sort the rows, and go on to the subroutines. The text table falls
 * back to addresses when there is no line table. Nothing is kept between calls, and the rows and
 * split lines only point into the input or into vectors of the calling function.
 */
#include "tools/profile_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "analysis/line_counts.h"
#include "assembler/instruction_text.h"
#include "program/address_names.h"
#include "program/address_names.h"

namespace decmach::tools {

namespace {

// One line of the table. The pointer leads into the vector given to hottest(), which must outlive
// the rows and not grow meanwhile.
struct Row {
  std::uint64_t count;
  Word address;
  const analysis::LineCount* line;  // null for a row by address
};

// The views point into the given text, so it must outlive them. Line n of the source is element n
// - 1. A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b". A carriage return
// before the newline is dropped.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Must come before the next step: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Text wider than the column is returned whole: a large count shifts its row but loses no digits.
std::string padLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
std::string padRight(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// One decimal place: 1 of 3 gives 33.3%. A run without steps gives 0.0% instead of dividing by
// zero.
std::string share(std::uint64_t part, std::uint64_t total) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(total));
  return text;
}

// The rows that ran, the hottest first (ties in source or address order).
std::vector<Row> hottest(const ProfileInput& in, const std::vector<analysis::LineCount>& lines) {
  std::vector<Row> rows;
  if (!lines.empty()) {
    for (const analysis::LineCount& l : lines)
      if (l.count > 0) rows.push_back({l.count, l.first, &l});
  } else {
    for (std::size_t a = 0; a < in.counts.perAddress.size(); ++a)
      if (in.counts.perAddress[a] > 0) rows.push_back({in.counts.perAddress[a], static_cast<Word>(a), nullptr});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.count > b.count; });
  return rows;
}

// A file number beyond the list in the notes gives "?" rather than a read past its end.
std::string fileOf(const DebugInfo& notes, const analysis::LineCount& l) {
  return l.file < notes.files.size() ? notes.files[l.file] : std::string("?");
}

// What a row shows of its line: the source line, or else the instruction.
std::string textOf(const ProfileInput& in, const std::vector<std::string_view>& source, const Row& row) {
  // Only the text of file 0 is at hand. Lines of other files, or past the end of the source, show
  // the instruction as loaded.
  if (row.line != nullptr && row.line->file == 0 && row.line->line <= source.size())
    return std::string(trimmed(source[row.line->line - 1]));
  return describeWord(in.loaded[static_cast<std::size_t>(row.address)]);
}

}  // namespace

std::string profileText(const ProfileInput& in) {
  const std::vector<analysis::LineCount> lines = analysis::countsByLine(in.counts, in.notes);
  const std::vector<std::string_view> source = splitLines(in.source);
  const std::uint64_t total = in.counts.total;
  std::string out = "profile: " + std::to_string(total) + (total == 1 ? " step\n" : " steps\n");
  // The same test by which hottest() chooses its kind of row, so row.line is not null wherever
  // byLine is true.
  const bool byLine = !lines.empty();
  out += byLine ? "     steps   share  line\n" : "     steps   share  address\n";
  for (const Row& row : hottest(in, lines)) {
    out += padLeft(std::to_string(row.count), 10) + "  " + padLeft(share(row.count, total), 6) + "  ";
    const std::string where = byLine ? fileOf(in.notes, *row.line) + ":" + std::to_string(row.line->line)
                                     : threeDigits(row.address);
    out += padRight(where, byLine ? 14 : 7) + "  " + textOf(in, source, row) + "\n";
  }
  // These steps have no address and so no row above, yet they are part of the total the shares are
  // taken from.
  if (in.counts.outside > 0)
    out += padLeft(std::to_string(in.counts.outside), 10) + "  " + padLeft(share(in.counts.outside, total), 6) +
           "  (fetches outside memory)\n";
  bool header = false;
  for (std::size_t a = 0; a < in.counts.calls.size(); ++a) {
    if (in.counts.calls[a] == 0) continue;
    // Written at the first subroutine that was called, so a run without calls has no such section.
    if (!header) out += "subroutines (steps include their callees):\n     calls      steps   share  label\n";
    header = true;
    const auto address = static_cast<Word>(a);
    const std::string label = program::labelOf(in.notes, address);
    const std::string place = sourcePositionOf(in.notes, address);
    std::string where = threeDigits(address);
    // With both known this reads "label (address, position)"; with neither, the address stands
    // alone.
    if (!label.empty()) where = label + " (" + where + (place.empty() ? "" : ", " + place) + ")";
    else if (!place.empty()) where += " (" + place + ")";
    // Steps in a callee count for its callers too, so these shares can add up to more than 100%.
    out += padLeft(std::to_string(in.counts.calls[a]), 10) + " " + padLeft(std::to_string(in.counts.stepsInCalls[a]), 10) +
           "  " + padLeft(share(in.counts.stepsInCalls[a], total), 6) + "  " + where + "\n";
  }
  return out;
}

std::string profileJson(const ProfileInput& in) {
  const std::vector<analysis::LineCount> lines = analysis::countsByLine(in.counts, in.notes);
  nlohmann::ordered_json j;
  j["steps"] = in.counts.total;
  j["outside"] = in.counts.outside;
  nlohmann::ordered_json byLine = nlohmann::json::array();
  for (const Row& row : hottest(in, lines))
    byLine.push_back({{"file", fileOf(in.notes, *row.line)}, {"line", row.line->line}, {"address", row.address},
                      {"count", row.count}});
  j["lines"] = byLine;
  nlohmann::ordered_json addresses = nlohmann::json::array();
  // Unlike the lines, these stay in address order and are not sorted by count.
  for (std::size_t a = 0; a < in.counts.perAddress.size(); ++a)
    if (in.counts.perAddress[a] > 0) addresses.push_back({{"address", a}, {"count", in.counts.perAddress[a]}});
  j["addresses"] = addresses;
  nlohmann::ordered_json subroutines = nlohmann::json::array();
  for (std::size_t a = 0; a < in.counts.calls.size(); ++a) {
    if (in.counts.calls[a] == 0) continue;
    const std::string label = program::labelOf(in.notes, static_cast<Word>(a));
    subroutines.push_back({{"address", a},
                           {"label", label.empty() ? nlohmann::json(nullptr) : nlohmann::json(label)},
                           {"calls", in.counts.calls[a]},
                           {"steps", in.counts.stepsInCalls[a]}});
  }
  j["subroutines"] = subroutines;
  // The key is missing when no checks were asked for; an empty array means that they ran and found
  // nothing.
  if (in.checker != nullptr) {
    nlohmann::ordered_json checks = nlohmann::json::array();
    for (const analysis::Finding& f : in.checker->findings())
      checks.push_back({{"check", analysis::checkName(f.check)},
                        {"step", f.step},
                        {"pc", f.pc},
                        {"address", f.address},
                        {"line", analysis::formatFinding(f, in.notes)}});
    j["checks"] = checks;
  }
  // Labels and file names may hold bytes that are not valid UTF-8. By default dump() throws on
  // them; here each is written as a replacement character.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string annotatedSource(const ProfileInput& in) {
  const std::vector<analysis::LineCount> lines = analysis::countsByLine(in.counts, in.notes);
  const std::vector<std::string_view> source = splitLines(in.source);
  // One slot more than there are lines, so that a line number, which starts at 1, is the index;
  // slot 0 stays unused.
  std::vector<const analysis::LineCount*> byNumber(source.size() + 1, nullptr);
  for (const analysis::LineCount& l : lines)
    if (l.file == 0 && l.code && l.line < byNumber.size()) byNumber[l.line] = &l;
  std::string out;
  for (std::size_t n = 1; n <= source.size(); ++n) {
    const analysis::LineCount* l = byNumber[n];
    // Blank means that the line placed no code, while code that never ran shows 0.
    out += l == nullptr ? std::string(10, ' ') : padLeft(std::to_string(l->count), 10);
    out += "  ";
    out += source[n - 1];
    out += "\n";
  }
  return out;
}

}  // namespace decmach::tools
