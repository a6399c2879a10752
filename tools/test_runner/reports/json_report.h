// The pieces of the JSON report, which --merge writes again from the
// reports of shards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace decmach::tools {

struct JsonReportHead {
  std::size_t shard = 1, shards = 1;
  std::uint64_t runs = 0;
  bool grading = false;
  nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
};

// A score as JSON: an integer when it is whole.
nlohmann::ordered_json scoreJson(double score);
void addTotals(nlohmann::ordered_json& object, const nlohmann::ordered_json& score, std::uint64_t maxScore,
               std::uint64_t passed, std::uint64_t failed);
std::string dumpJson(const nlohmann::ordered_json& value);

// The report is the head, each submission (an object), then the tail with
// the totals (an object of score, max_score, passed, failed).
std::string jsonReportHead(const JsonReportHead& head);
std::string jsonReportSubmission(const nlohmann::ordered_json& submission, bool first);
// What comes before a submission's object (dumped with dumpJson).
std::string_view jsonReportSeparator(bool first);
std::string jsonReportTail(const nlohmann::ordered_json& totals, bool noSubmissions);

}  // namespace decmach::tools
