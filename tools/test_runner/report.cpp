/*
 * Picks a report format by name, and holds what the formats share: adding up scores and turning a
 * run into printable text. The wording of a run that did not pass is built in one place, which
 * applies the hiding rules and escapes the result. The text line for a run wraps that wording
 * under its status and name.
 */
#include "tools/test_runner/report.h"

#include "tools/test_runner/escape.h"

namespace decmach::tools {

// The header declares none of these makers, so users of it go through makeReport.
std::unique_ptr<Report> makeTextReport(std::string& out);
std::unique_ptr<Report> makeJsonReport(std::string& out);
std::unique_ptr<Report> makeJunitReport(std::string& out);
std::unique_ptr<Report> makeTapReport(std::string& out);
std::unique_ptr<Report> makeGradescopeReport(std::string& out);
std::unique_ptr<Report> makePrairieLearnReport(std::string& out);
std::unique_ptr<Report> makeClassroomReport(std::string& out);
std::unique_ptr<Report> makeHtmlReport(std::string& out);

// Names match exactly, in lower case; an unknown one gives nullopt, leaving the caller to report
// it.
std::optional<ReportFormat> reportFormatNamed(std::string_view name) {
  if (name == "text") return ReportFormat::Text;
  if (name == "json") return ReportFormat::Json;
  if (name == "junit") return ReportFormat::Junit;
  if (name == "tap") return ReportFormat::Tap;
  if (name == "gradescope") return ReportFormat::Gradescope;
  if (name == "prairielearn") return ReportFormat::PrairieLearn;
  if (name == "classroom") return ReportFormat::Classroom;
  if (name == "html") return ReportFormat::Html;
  return std::nullopt;
}

bool onePerRun(ReportFormat format) {
  return format == ReportFormat::Gradescope || format == ReportFormat::PrairieLearn ||
         format == ReportFormat::Classroom;
}

std::unique_ptr<Report> makeReport(ReportFormat format, std::string& out) {
  switch (format) {
    case ReportFormat::Json: return makeJsonReport(out);
    case ReportFormat::Junit: return makeJunitReport(out);
    case ReportFormat::Tap: return makeTapReport(out);
    case ReportFormat::Gradescope: return makeGradescopeReport(out);
    case ReportFormat::PrairieLearn: return makePrairieLearnReport(out);
    case ReportFormat::Classroom: return makeClassroomReport(out);
    case ReportFormat::Html: return makeHtmlReport(out);
    // Text shares the return after the switch, so a value outside the enum also gets a text
    // report.
    case ReportFormat::Text: break;
  }
  return makeTextReport(out);
}

namespace {

// Points are bounded per test; a sum that would still pass 64 bits stays at
// the largest value instead of wrapping.
std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

void Tally::add(const ReportEntry& e) {
  maxScore = sum(maxScore, e.points);
  score += e.score;
  seconds += e.run.seconds;
  // Timeouts and malformed cases count as failed too, so passed + failed is the number of runs
  // added.
  if (e.run.outcome == CaseOutcome::Passed)
    ++passed;
  else
    ++failed;
}

void Tally::add(const Tally& other) {
  passed += other.passed;
  failed += other.failed;
  score += other.score;
  maxScore = sum(maxScore, other.maxScore);
  seconds += other.seconds;
}

std::string_view statusWord(CaseOutcome outcome) {
  switch (outcome) {
    case CaseOutcome::Passed: return "ok";
    case CaseOutcome::Failed: return "fail";
    case CaseOutcome::TimedOut: return "timeout";
    case CaseOutcome::Malformed: return "error";
  }
  return "error";
}

std::string printableDetail(std::string_view detail) {
  while (!detail.empty() && detail.back() == '\n') detail.remove_suffix(1);
  std::string out;
  while (true) {
    const std::size_t end = detail.find('\n');
    // Escaping goes line by line because printableLine would escape a line feed as well. At the
    // last line end is npos, and substr then takes the rest.
    out += printableLine(detail.substr(0, end));
    if (end == std::string_view::npos) break;
    out += '\n';
    detail.remove_prefix(end + 1);
  }
  return out;
}

namespace {

std::string inputLine(std::string_view input, std::uint64_t size) {
  std::string line = "input: \"" + escapeBytes(input) + "\"";
  // The input may be just the start of a longer one: 2 bytes held of 900 end in "... (900 bytes)".
  if (size > input.size()) line += "... (" + std::to_string(size) + " bytes)";
  return line + "\n";
}

}  // namespace

std::string feedback(const ReportEntry& e, bool withheld) {
  const CaseRun& run = e.run;
  if (run.outcome == CaseOutcome::Passed) return "";
  // The order of these checks matters: a program that cannot run is reported as such even for a
  // withheld test, and the withheld check comes before anything that reads the detail.
  if (run.programProblem) return "not run: the program cannot run";
  if (withheld) return std::string(run.outcome == CaseOutcome::TimedOut ? "timeout" : "failed") + " (details hidden)";
  if (run.outcome == CaseOutcome::Malformed) return printableDetail(run.detail);
  std::string out;
  if (e.hideExpected) {
    if (run.outcome == CaseOutcome::TimedOut) return printableDetail(run.detail);
    // The detail is left out here because it can quote the expected bytes. The count of matched
    // lines below is still added when partialLines is set.
    out = "the output or the exit status is not the one expected\n";
  } else {
    if (!run.input.empty()) out += inputLine(run.input, run.inputSize);
    out += run.detail;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  if (e.partialLines)
    out += std::to_string(run.linesMatched) + " of " + std::to_string(run.linesTotal) + " lines matched\n";
  if (!e.hideExpected) {
    if (!e.reproduce.empty()) out += "reproduce: " + e.reproduce + "\n";
    if (!e.shareLink.empty()) out += "playground: " + e.shareLink + "\n";
  }
  // The input line is escaped already; this pass keeps its backslashes, so nothing is escaped
  // twice. It also drops the last line end.
  return printableDetail(out);
}

std::string feedbackSummary(std::string_view text) {
  // The input line is skipped just when another line follows, so feedback of that line alone still
  // gives a summary.
  if (text.starts_with("input: ") && text.find('\n') != std::string_view::npos) text.remove_prefix(text.find('\n') + 1);
  return std::string(text.substr(0, text.find('\n')));
}

std::string formatResult(std::string_view name, const CaseRun& run) {
  // The fields not given keep their defaults, so the run counts as visible with nothing hidden.
  // The entry refers to the caller's run and does not outlive this call.
  const ReportEntry entry{{}, name, run};
  return formatResult(entry, false);
}

std::string formatResult(const ReportEntry& e, bool withheld) {
  const CaseRun& run = e.run;
  const std::string steps = " (" + std::to_string(run.steps) + (run.steps == 1 ? " step)" : " steps)");
  std::string out = run.outcome == CaseOutcome::Passed ? "ok " : "FAIL ";
  out += printableName(e.test);
  // Steps are left out for a timeout or a malformed case: those go straight from the name to the
  // detail.
  if (run.outcome == CaseOutcome::Passed || run.outcome == CaseOutcome::Failed) out += steps;
  if (run.outcome == CaseOutcome::Passed) return out + "\n";
  out += ": ";
  // Lines after the first are indented under the case.
  for (char c : feedback(e, withheld)) {
    out += c;
    // Feedback has no last line end, so this leaves no line of bare spaces at the bottom.
    if (c == '\n') out += "    ";
  }
  return out + "\n";
}

}  // namespace decmach::tools
