#include "tools/test_runner/report.h"

#include "tools/test_runner/escape.h"

namespace decmach::tools {

std::unique_ptr<Report> makeTextReport(std::string& out);
std::unique_ptr<Report> makeJsonReport(std::string& out);
std::unique_ptr<Report> makeJunitReport(std::string& out);
std::unique_ptr<Report> makeTapReport(std::string& out);

std::optional<ReportFormat> reportFormatNamed(std::string_view name) {
  if (name == "text") return ReportFormat::Text;
  if (name == "json") return ReportFormat::Json;
  if (name == "junit") return ReportFormat::Junit;
  if (name == "tap") return ReportFormat::Tap;
  return std::nullopt;
}

std::unique_ptr<Report> makeReport(ReportFormat format, std::string& out) {
  switch (format) {
    case ReportFormat::Json: return makeJsonReport(out);
    case ReportFormat::Junit: return makeJunitReport(out);
    case ReportFormat::Tap: return makeTapReport(out);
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
  if (e.run.outcome == CaseOutcome::Passed) {
    ++passed;
    score = sum(score, e.points);
  } else {
    ++failed;
  }
}

void Tally::add(const Tally& other) {
  passed += other.passed;
  failed += other.failed;
  score = sum(score, other.score);
  maxScore = sum(maxScore, other.maxScore);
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
    out += printableLine(detail.substr(0, end));
    if (end == std::string_view::npos) break;
    out += '\n';
    detail.remove_prefix(end + 1);
  }
  return out;
}

std::string formatResult(std::string_view name, const CaseRun& run) {
  const std::string steps = " (" + std::to_string(run.steps) + (run.steps == 1 ? " step)" : " steps)");
  std::string out = run.outcome == CaseOutcome::Passed ? "ok " : "FAIL ";
  out += printableName(name);
  if (run.outcome == CaseOutcome::Passed || run.outcome == CaseOutcome::Failed) out += steps;
  if (run.outcome == CaseOutcome::Passed) return out + "\n";
  out += ": ";
  // Lines after the first are indented under the case.
  for (char c : printableDetail(run.detail)) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out + "\n";
}

}  // namespace decmach::tools
