// The JSON report: one object with the entries skipped and a list of
// submissions, each with its tests (status, steps, score, max_score, time,
// visibility, what the student sees as output, the difference and the
// reproduce line), whether it was gradable (with the reason once when not),
// and the totals. It says which shard it is, so that --merge can join the
// reports of shards into the report of the whole run.
#include "tools/test_runner/reports/json_report.h"

#include "tools/test_runner/escape.h"
#include "tools/test_runner/report.h"

namespace decmach::tools {

using Json = nlohmann::ordered_json;

Json scoreJson(double score) {
  // The round trip through an integer drops any fraction: 3.0 comes back equal and is written as
  // 3, while 2.5 gives 2 and stays 2.5. The score must be non-negative and fit 64 bits, or the
  // conversion is undefined.
  if (score == static_cast<double>(static_cast<std::uint64_t>(score))) return static_cast<std::uint64_t>(score);
  return score;
}

// Serves single submissions and the whole report. The ordered object keeps keys as inserted, and
// setting one that exists replaces its value in place.
void addTotals(Json& object, const Json& score, std::uint64_t maxScore, std::uint64_t passed, std::uint64_t failed) {
  object["score"] = score;
  object["max_score"] = maxScore;
  object["passed"] = passed;
  object["failed"] = failed;
}

// An indent of -1 puts everything on one line. The `replace` handler writes invalid UTF-8 as the
// replacement character, where the default would throw.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string jsonReportHead(const JsonReportHead& h) {
  // Written by hand because the object and its submissions list must stay open for what is
  // appended later; jsonReportTail() closes both. The format and version must agree with the check
  // in merge.cpp.
  std::string out = "{\"format\": \"decmach-test-report\", \"version\": 2, \"shard\": [" + std::to_string(h.shard) +
                    ", " + std::to_string(h.shards) + "], \"runs\": " + std::to_string(h.runs) +
                    ", \"grading\": " + (h.grading ? "true" : "false") + ", \"skipped\": " + dumpJson(h.skipped) +
                    ",\n \"submissions\": [";
  return out;
}

std::string_view jsonReportSeparator(bool first) { return first ? "\n  " : ",\n  "; }

std::string jsonReportSubmission(const Json& submission, bool first) {
  return std::string(jsonReportSeparator(first)) + dumpJson(submission);
}

std::string jsonReportTail(const Json& totals, bool none) {
  std::string out = none ? "],\n " : "\n ],\n ";
  const std::string body = dumpJson(totals);  // {"score": .., ...}
  // Dropping the totals' opening brace makes their members continue the object the head opened,
  // and their closing brace ends the report: {"score":3,...} is appended as "score":3,...}.
  return out + body.substr(1);
}

namespace {

class JsonGroup : public ReportGroup {
 public:
  void begin(std::string_view name) override {
    current_ = Json::object();
    current_["name"] = printableName(name);
    current_["gradable"] = true;
    current_["message"] = "";
    current_["tests"] = Json::array();
  }
  void entry(const ReportEntry& e) override {
    Json t;
    t["name"] = printableName(e.test);
    t["status"] = statusWord(e.run.outcome);
    t["steps"] = e.run.steps;
    t["score"] = scoreJson(e.score);
    t["max_score"] = e.points;
    t["seconds"] = e.run.seconds;
    t["visibility"] = visibilityName(e.visibility);
    t["hide_expected"] = e.hideExpected;
    t["output"] = feedback(e);
    // Null, not an empty string, when there is no difference or the test hides its expected
    // output. The reproduce line is blanked for hidden ones too.
    t["difference"] = e.run.difference.empty() || e.hideExpected ? Json() : Json(printableDetail(e.run.difference));
    // These two keys, like "checks" below, exist only for tests that use them, so a reader must
    // allow for their absence.
    if (e.partialLines) {
      t["lines_matched"] = e.run.linesMatched;
      t["lines_total"] = e.run.linesTotal;
    }
    t["reproduce"] = e.hideExpected ? "" : e.reproduce;
    if (e.checks != nullptr) {
      Json checks = Json::array();
      for (const std::string& line : *e.checks) checks.push_back(printableLine(line));
      t["checks"] = std::move(checks);
    }
    current_["tests"].push_back(std::move(t));
  }
  void end(std::string_view, const Tally& t, std::string_view problem) override {
    if (!problem.empty()) {
      current_["gradable"] = false;
      current_["message"] = printableDetail(problem);
    }
    addTotals(current_, scoreJson(t.score), t.maxScore, t.passed, t.failed);
    // Only the finished text is kept for add(); the tree is released at once.
    text = dumpJson(current_);
    current_ = Json();
  }

  std::string text;  // the submission's object

 private:
  Json current_;
};

class JsonReport : public Report {
 public:
  using Report::Report;
  void shard(std::size_t k, std::size_t n) override {
    head_.shard = k;
    head_.shards = n;
  }
  void begin(std::uint64_t runs, bool grading) override {
    head_.runs = runs;
    head_.grading = grading;
  }
  void skipped(const std::vector<Skipped>& entries) override {
    // A braced list of pairs that each start with a string is built as an object, here with the
    // keys name and reason.
    for (const Skipped& s : entries) head_.skipped.push_back({{"name", printableName(s.name)}, {"reason", s.reason}});
  }
  std::unique_ptr<ReportGroup> group() const override { return std::make_unique<JsonGroup>(); }
  void add(ReportGroup& group) override {
    // The head goes out with the first submission, so shard(), begin() and skipped() must be
    // called before it; later changes to head_ would not show.
    if (!headWritten_) {
      out_ += jsonReportHead(head_);
      headWritten_ = true;
    }
    out_ += jsonReportSeparator(first_);
    out_ += static_cast<JsonGroup&>(group).text;
    first_ = false;
  }
  void end(const Tally& t) override {
    // A run without submissions still gets its head here, and first_ is then still true, which
    // tells the tail that the list is empty.
    if (!headWritten_) out_ += jsonReportHead(head_);
    Json totals = Json::object();
    addTotals(totals, scoreJson(t.score), t.maxScore, t.passed, t.failed);
    out_ += jsonReportTail(totals, first_) + "\n";
  }

 private:
  JsonReportHead head_;
  bool headWritten_ = false;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<Report> makeJsonReport(std::string& out) { return std::make_unique<JsonReport>(out); }

}  // namespace decmach::tools
