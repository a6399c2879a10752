// The JUnit XML report: a testsuite per submission, a testcase per test, a
// failure (fail, timeout) or an error (a malformed case) with the detail.
// Each testsuite is written once its tests are done, as its counts come first.
#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"

namespace decmach::tools {

namespace {

// Names the report as a whole, and also the suite when the submission's name is empty.
constexpr std::string_view kName = "decmach-tools test";

// Printable text as XML character data or an attribute value.
std::string xml(std::string_view text) {
  // Double quotes are escaped as well because the result also fills attribute values. Names and
  // details are made printable before they get here, which matters since XML 1.0 cannot hold most
  // control characters, even as references.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// For the message attribute, where an XML parser would turn line feeds into spaces; the element's
// body carries the whole detail. Text without a line feed is taken whole, as find then gives npos.
std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// Needs beginSubmission before the entries of a suite, as it names the suite and resets what entry
// gathers.
class JunitReport : public Report {
 public:
  using Report::Report;
  void begin(std::uint64_t, bool) override {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + std::string(kName) + "\">\n";
  }
  void beginSubmission(std::string_view name) override {
    // Printable but not yet escaped for XML: entry and endSubmission do that where they write it,
    // and doing it here too would escape it twice.
    suite_ = name.empty() ? std::string(kName) : printableName(name);
    cases_.clear();
    errors_ = 0;
  }
  void entry(const ReportEntry& e) override {
    const std::string steps = std::to_string(e.run.steps) + " steps";
    cases_ += "    <testcase name=\"" + xml(printableName(e.test)) + "\" classname=\"" + xml(suite_) + "\">\n";
    if (e.run.outcome != CaseOutcome::Passed) {
      const std::string detail = printableDetail(e.run.detail);
      const bool error = e.run.outcome == CaseOutcome::Malformed;
      if (error) ++errors_;
      const std::string element = error ? "error" : "failure";
      cases_ += "      <" + element + " type=\"" + std::string(statusWord(e.run.outcome)) + "\" message=\"" +
                xml(firstLine(detail)) + "\">" + xml(detail) + "</" + element + ">\n";
    }
    cases_ += "      <system-out>" + steps + "</system-out>\n    </testcase>\n";
  }
  void endSubmission(std::string_view, const Tally& t) override {
    // The tally counts malformed cases as failed, so they are taken off again: 5 passed and 3
    // failed with errors_ at 1 gives 8 tests, 2 failures and 1 error. The tally must cover the
    // same entries as errors_, or the subtraction could wrap.
    out_ += "  <testsuite name=\"" + xml(suite_) + "\" tests=\"" + std::to_string(t.passed + t.failed) +
            "\" failures=\"" + std::to_string(t.failed - errors_) + "\" errors=\"" + std::to_string(errors_) +
            "\" skipped=\"0\">\n";
    out_ += "    <properties>\n      <property name=\"score\" value=\"" + std::to_string(t.score) +
            "\"/>\n      <property name=\"max_score\" value=\"" + std::to_string(t.maxScore) +
            "\"/>\n    </properties>\n";
    out_ += cases_;
    out_ += "  </testsuite>\n";
    cases_.clear();
  }
  void end(const Tally&) override { out_ += "</testsuites>\n"; }

 private:
  std::string suite_;
  std::string cases_;
  std::uint64_t errors_ = 0;
};

}  // namespace

std::unique_ptr<Report> makeJunitReport(std::string& out) { return std::make_unique<JunitReport>(out); }

}  // namespace decmach::tools
