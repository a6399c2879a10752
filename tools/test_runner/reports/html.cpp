// The HTML report: one self-contained page for the class (no script, no
// file or address it needs besides itself): a table of submissions by
// tests coloured by result with each submission's score, the totals, and
// each failure's feedback (input, difference, reproduce line) below,
// linked from its cell. Every name and message is escaped.
#include <map>
#include <vector>

#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"
#include "tools/test_runner/reports/encode.h"

namespace decmach::tools {

namespace {

// The td classes are the cell statuses that end() writes as class attributes, so a new status
// needs a rule here. The legend in end() repeats the five colours inline; change both together.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,sans-serif;margin:1.5em;color:#222;background:#fff}"
    "table{border-collapse:collapse;margin:1em 0}"
    "th,td{border:1px solid #bbb;padding:.3em .6em;text-align:center}"
    "th.sub,td.sub{text-align:left}"
    "th.test{writing-mode:vertical-rl;transform:rotate(180deg);white-space:nowrap;font-weight:normal}"
    "td.ok{background:#c8ecc8}td.fail{background:#f6c4c4}td.timeout{background:#f9dfae}"
    "td.error{background:#d7d7d7}td.partial{background:#f3efb0}"
    "td a{color:inherit;text-decoration:none;display:block}"
    "pre{background:#f5f5f5;border:1px solid #ddd;padding:.6em;overflow-x:auto;white-space:pre-wrap}"
    ".problem{color:#8a1c1c}.legend span{display:inline-block;padding:.1em .5em;margin-right:.4em}"
    "section.failure{margin-bottom:1.2em}h3{margin-bottom:.2em;font-size:1em}";

// The folders that every test's name starts with ("tests/"), left out of
// the table's headings.
std::size_t commonFolders(const std::vector<std::string>& names) {
  if (names.empty()) return 0;
  std::size_t common = names.front().size();
  // Shrinks `common` to the longest prefix that the names share. For "tests/ab" and "tests/ac" it
  // ends at 7, the last slash in those 7 characters is at 5, and 6 is returned, which leaves "ab"
  // and "ac".
  for (const std::string& n : names) {
    std::size_t same = 0;
    while (same < common && same < n.size() && n[same] == names.front()[same]) ++same;
    common = same;
  }
  // The search starts at the last shared character, so the cut falls after a whole folder and not
  // inside a name. The tests for 0 keep the unsigned subtraction from wrapping and stop a slash at
  // the start of the first name from counting when nothing is shared.
  const std::size_t slash = names.front().rfind('/', common == 0 ? 0 : common - 1);
  return slash == std::string::npos || common == 0 ? 0 : slash + 1;
}

struct Cell {
  std::string status, score;
  // Counts within the group until add() shifts it to the page's numbering.
  std::uint64_t failure = 0;  // its section, from 1; 0 when none
};

// Cells are keyed by column, the index in HtmlReport::order_. A test without a result here has no
// key.
struct Row {
  std::string name, total, counts, problem;
  std::map<std::size_t, Cell> cells;
};

// A submission's row, its cells by test in the order they came and the
// sections of its failures, numbered from 1 within the group.
class HtmlGroup : public ReportGroup {
 public:
  void begin(std::string_view name) override {
    row.name = name.empty() ? "(the tests' own programs)" : printableName(name);
  }
  void entry(const ReportEntry& e) override {
    std::string test = printableName(e.test);
    Cell cell;
    cell.status = std::string(statusWord(e.run.outcome));
    // Only a plain failure becomes partial: other outcomes keep their own word even with a score
    // above 0.
    if (e.run.outcome == CaseOutcome::Failed && e.score > 0) cell.status = "partial";
    cell.score = scoreText(e.score) + "/" + std::to_string(e.points);
    // When the program itself cannot run, its tests get no sections; end() gives the reason once
    // for the whole submission.
    if (e.run.outcome != CaseOutcome::Passed && !e.run.programProblem) {
      // The text starts inside an open tag, just after the id's number. That number depends on the
      // groups added earlier, so add() writes the tag's beginning.
      failures.push_back("\"><h3>" + xmlText(row.name) + " &middot; " + xmlText(test) + " &middot; " +
                         xmlText(cell.status) + "</h3><pre>" + xmlText(feedback(e)) + "</pre></section>\n");
      // Taken after the push, so the first failure is 1 and 0 stays free to mean none.
      cell.failure = failures.size();
    }
    cells.emplace_back(std::move(test), std::move(cell));
  }
  void end(std::string_view, const Tally& t, std::string_view problem) override {
    row.total = scoreText(t.score) + " of " + std::to_string(t.maxScore);
    row.counts = std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed";
    if (!problem.empty()) {
      row.problem = printableDetail(problem);
      // This section has no id, since no cell links to it.
      problemSection = "<section class=\"failure\"><h3>" + xmlText(row.name) +
                       " &middot; not gradable</h3><pre class=\"problem\">" + xmlText(row.problem) +
                       "</pre></section>\n";
    }
  }

  Row row;  // without its cells, which need the report's columns
  std::vector<std::pair<std::string, Cell>> cells;
  std::vector<std::string> failures;  // each section's text after its number
  std::string problemSection;         // why it cannot run, when it cannot
};

class HtmlReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t, bool grading) override { grading_ = grading; }
  void skipped(const std::vector<Skipped>& entries) override { skipped_ = entries; }
  std::unique_ptr<ReportGroup> group() const override { return std::make_unique<HtmlGroup>(); }
  // A test's column is where its name first came; the failures are
  // numbered across the page.
  void add(ReportGroup& group) override {
    // The cast is unchecked: the group must be one that group() of this class made. Its contents
    // are moved out, so it can be added only once.
    HtmlGroup& g = static_cast<HtmlGroup&>(group);
    const std::uint64_t before = failures_;
    for (auto& [test, cell] : g.cells) {
      // Inserts only a name not seen before, with the next free index; otherwise `at` is the
      // column it already has. Pushing to order_ only when added keeps index and position equal.
      const auto [at, added] = columns_.emplace(test, order_.size());
      if (added) order_.push_back(test);
      // With 3 failures already on the page, this group's second one becomes 5, and the loop below
      // gives its sections the ids f4 and f5.
      if (cell.failure != 0) cell.failure += before;
      g.row.cells[at->second] = std::move(cell);
    }
    // Runs in the order in which entry() numbered the failures, so that each id matches the link
    // in its cell.
    for (const std::string& section : g.failures)
      failureHtml_ += "<section class=\"failure\" id=\"f" + std::to_string(++failures_) + section;
    failureHtml_ += g.problemSection;
    rows_.push_back(std::move(g.row));
  }
  // The page is written only here because a later submission can still add a column, which changes
  // the heading and every row.
  void end(const Tally& total) override {
    out_ += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
            "<title>decmach-tools test report</title><style>";
    out_ += kStyle;
    out_ += "</style></head><body>\n<h1>Test report</h1>\n<p>" + std::to_string(total.passed) + " passed, " +
            std::to_string(total.failed) + " failed";
    if (grading_) out_ += " in " + std::to_string(rows_.size()) + (rows_.size() == 1 ? " submission" : " submissions");
    out_ += "; " + scoreText(total.score) + " of " + std::to_string(total.maxScore) + " points in all.</p>\n";
    out_ += "<p class=\"legend\"><span style=\"background:#c8ecc8\">ok</span><span style=\"background:#f3efb0\">"
            "partial</span><span style=\"background:#f6c4c4\">fail</span><span style=\"background:#f9dfae\">"
            "timeout</span><span style=\"background:#d7d7d7\">error</span></p>\n";
    out_ += "<table>\n<thead><tr><th class=\"sub\">Submission</th>";
    // A single name would share all its folders with itself and lose them, so it is shown whole.
    const std::size_t common = order_.size() > 1 ? commonFolders(order_) : 0;
    for (const std::string& test : order_)
      out_ += "<th class=\"test\" title=\"" + xmlText(test) + "\">" + xmlText(test.substr(common)) + "</th>";
    out_ += "<th>Score</th><th>Tests</th></tr></thead>\n<tbody>\n";
    for (const Row& r : rows_) {
      out_ += "<tr><td class=\"sub\">" + xmlText(r.name);
      if (!r.problem.empty()) out_ += " <span class=\"problem\">(not gradable)</span>";
      out_ += "</td>";
      // Goes over the columns, not the row's own cells, so that a test with no result still takes
      // up an empty cell and later ones stay under their headings.
      for (std::size_t c = 0; c < order_.size(); ++c) {
        const auto it = r.cells.find(c);
        if (it == r.cells.end()) {
          out_ += "<td></td>";
          continue;
        }
        const Cell& cell = it->second;
        out_ += "<td class=\"" + cell.status + "\" title=\"" + xmlText(order_[c]) + ": " + cell.status + "\">";
        // A failed cell can have no link, when the program could not run.
        if (cell.failure != 0) out_ += "<a href=\"#f" + std::to_string(cell.failure) + "\">";
        out_ += xmlText(cell.score);
        if (cell.failure != 0) out_ += "</a>";
        out_ += "</td>";
      }
      out_ += "<td>" + xmlText(r.total) + "</td><td>" + xmlText(r.counts) + "</td></tr>\n";
    }
    out_ += "</tbody></table>\n";
    if (!skipped_.empty()) {
      out_ += "<p>Skipped (not programs):</p><ul>";
      for (const Skipped& s : skipped_) out_ += "<li>" + xmlText(printableName(s.name)) + ": " + xmlText(s.reason) + "</li>";
      out_ += "</ul>\n";
    }
    if (!failureHtml_.empty()) out_ += "<h2>Failures</h2>\n" + failureHtml_;
    out_ += "</body></html>\n";
  }

 private:
  bool grading_ = false;
  std::vector<Skipped> skipped_;
  // The column of each test name, the inverse of order_; the two must grow together.
  std::map<std::string, std::size_t> columns_;
  std::vector<std::string> order_;
  std::vector<Row> rows_;
  std::string failureHtml_;
  // The last section number given out on the page.
  std::uint64_t failures_ = 0;
};

}  // namespace

std::unique_ptr<Report> makeHtmlReport(std::string& out) { return std::make_unique<HtmlReport>(out); }

}  // namespace decmach::tools
