/*
 * Joins the texts of shard reports into one report of the same format. Each text is parsed and
 * checked, the shards are put in order of K, and they must form one complete set. Their lists are
 * then interleaved: whole submissions when grading, otherwise the tests of the single group, whose
 * totals are counted again. The overall totals are summed from the merged submissions, and the
 * text is put together from the same pieces that the JSON report uses.
 */
#include "tools/test_runner/reports/merge.h"

#include <map>

#include "tools/test_runner/reports/json_report.h"

namespace decmach::tools {

using Json = nlohmann::ordered_json;

namespace {

struct Shard {
  std::size_t k = 0;
  Json report;
  std::string name;
};

// Does the checks for readShard(), which turns the JSON library's exceptions into a message. `n`
// is 0 before the first report and then holds the N that the others must share.
bool readShardIn(const std::string& text, const std::string& name, Shard& shard, std::size_t& n, std::string& problem);

// Reads one report; false with `problem` set when it is no shard's report.
bool readShard(const std::string& text, const std::string& name, Shard& shard, std::size_t& n, std::string& problem) {
  try {
    return readShardIn(text, name, shard, n, problem);
  } catch (const nlohmann::json::exception&) {
    problem = name + ": not a report of 'test --format json' (a value of another type)";
    return false;
  }
}

bool readShardIn(const std::string& text, const std::string& name, Shard& shard, std::size_t& n, std::string& problem) {
  // With exceptions off, a syntax error gives a discarded value, which is tested below.
  Json r = Json::parse(text, nullptr, false);
  const auto bad = [&](const std::string& why) {
    problem = name + ": " + why;
    return false;
  };
  if (r.is_discarded() || !r.is_object()) return bad("not JSON");
  if (r.value("format", "") != "decmach-test-report" || !r.contains("version") || r["version"] != 2)
    return bad("not a report of 'test --format json' (of this version)");
  // `r` is not const, so a missing key is added as null and then fails the type tests here and
  // below.
  const Json& s = r["shard"];
  // K counts from 1 up to N, so [0, 2] and [3, 2] are refused.
  if (!s.is_array() || s.size() != 2 || !s[0].is_number_unsigned() || !s[1].is_number_unsigned() || s[0] < 1 ||
      s[0] > s[1])
    return bad("no shard K/N in it");
  if (!r["submissions"].is_array() || !r["runs"].is_number_unsigned() || !r["grading"].is_boolean())
    return bad("a report without its submissions");
  for (const Json& sub : r["submissions"])
    if (!sub.is_object() || !sub.contains("tests") || !sub["tests"].is_array())
      return bad("a submission without its tests");
  shard.k = s[0].get<std::size_t>();
  const auto shards = s[1].get<std::size_t>();
  // If the first report says [1, 3], n becomes 3 and a later [2, 4] is refused.
  if (n != 0 && shards != n) return bad("a shard of " + std::to_string(shards) + ", the others of " + std::to_string(n));
  n = shards;
  // `s` refers into `r`, so K and N are read out before this move.
  shard.report = std::move(r);
  shard.name = name;
  return true;
}

// Values of another type count as 0 in the sums; for count() that includes negative and fractional
// numbers.
double number(const Json& v) { return v.is_number() ? v.get<double>() : 0; }
std::uint64_t count(const Json& v) { return v.is_number_unsigned() ? v.get<std::uint64_t>() : 0; }

// Interleaves the shards' lists: the j-th entry of shard K is entry
// (K-1) + j*N of the whole.
Json interleave(const std::vector<Shard>& shards, const std::vector<const Json*>& lists) {
  // The lists must come in order of K, one per shard. With N = 2, [a, c, e] and [b, d] give a, b,
  // c, d, e: a list that has run out is passed over, and the first round that adds nothing ends
  // the loop.
  Json all = Json::array();
  const std::size_t n = shards.size();
  for (std::size_t j = 0;; ++j) {
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (j < lists[k]->size()) {
        all.push_back((*lists[k])[j]);
        any = true;
      }
    }
    if (!any) break;
  }
  return all;
}

}  // namespace

namespace {

bool merge(const std::vector<std::string>& texts, const std::vector<std::string>& names, std::string& merged,
           std::uint64_t& allFailed, std::string& problem) {
  std::size_t n = 0;
  std::vector<Shard> shards;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Shard s;
    if (!readShard(texts[i], names[i], s, n, problem)) return false;
    shards.push_back(std::move(s));
  }
  if (shards.empty()) {
    problem = "no reports to merge";
    return false;
  }
  // Holds pointers into `shards`, which must not grow from here on.
  std::map<std::size_t, Shard*> byK;
  for (Shard& s : shards) {
    if (!byK.emplace(s.k, &s).second) {
      problem = s.name + ": shard " + std::to_string(s.k) + " twice";
      return false;
    }
  }
  // K is within 1 to N and duplicates are refused above, so n entries mean that every shard is
  // there.
  if (byK.size() != n) {
    for (std::size_t k = 1; k <= n; ++k)
      if (!byK.contains(k)) problem = "shard " + std::to_string(k) + " of " + std::to_string(n) + " is missing";
    return false;
  }
  std::vector<Shard> ordered;
  // The map goes through its keys in ascending order, so ordered[i] is shard i + 1, as
  // interleave() needs. The reports are moved, which leaves `shards` emptied.
  for (auto& [k, s] : byK) ordered.push_back(std::move(*s));
  const bool grading = ordered.front().report["grading"].get<bool>();
  for (const Shard& s : ordered) {
    if (s.report["grading"].get<bool>() != grading) {
      problem = s.name + ": a report of another kind of run (grading and not)";
      return false;
    }
  }

  // Shard and shards keep their default of 1, so the result reads as a whole run.
  JsonReportHead head;
  head.grading = grading;
  // Taken from shard 1 alone, while the runs are added up over all shards.
  head.skipped = ordered.front().report.value("skipped", Json::array());
  for (const Shard& s : ordered) head.runs += s.report["runs"].get<std::uint64_t>();
  Json submissions = Json::array();
  if (grading) {
    std::vector<const Json*> lists;
    for (const Shard& s : ordered) lists.push_back(&s.report["submissions"]);
    submissions = interleave(ordered, lists);
  } else {
    // The shards split the tests of the one group.
    Json group;
    std::vector<const Json*> lists;
    // Declared outside the loop because `lists` keeps its address.
    Json empty = Json::array();
    for (const Shard& s : ordered) {
      const Json& subs = s.report["submissions"];
      // The name and other fields come from the first shard that has a submission; a shard without
      // one adds an empty list.
      if (!subs.empty() && group.is_null()) group = subs[0];
      lists.push_back(subs.empty() ? &empty : &subs[0]["tests"]);
    }
    if (!group.is_null()) {
      group["tests"] = interleave(ordered, lists);
      double score = 0;
      std::uint64_t most = 0, passed = 0, failed = 0;
      for (const Json& t : group["tests"]) {
        score += number(t["score"]);
        most += count(t["max_score"]);
        (t.value("status", "") == "ok" ? passed : failed) += 1;
      }
      // The copied group still carries the totals of its own shard; these replace them with sums
      // over all the tests.
      addTotals(group, scoreJson(score), most, passed, failed);
      submissions.push_back(group);
    }
  }
  double score = 0;
  std::uint64_t most = 0, passed = 0, failed = 0;
  for (const Json& s : submissions) {
    score += number(s["score"]);
    most += count(s["max_score"]);
    passed += count(s["passed"]);
    failed += count(s["failed"]);
  }
  allFailed = failed;
  merged = jsonReportHead(head);
  bool first = true;
  for (const Json& s : submissions) {
    merged += jsonReportSubmission(s, first);
    first = false;
  }
  Json totals = Json::object();
  addTotals(totals, scoreJson(score), most, passed, failed);
  merged += jsonReportTail(totals, first) + "\n";
  return true;
}

}  // namespace

bool mergeReports(const std::vector<std::string>& texts, const std::vector<std::string>& names, std::string& merged,
                  std::uint64_t& failed, std::string& problem) {
  // Covers what readShard() does not check, such as a test that is a number and not an object.
  try {
    return merge(texts, names, merged, failed, problem);
  } catch (const nlohmann::json::exception&) {
    // A value of the wrong type somewhere in a report.
    problem = "a report whose entries are not those of 'test --format json'";
    return false;
  }
}

}  // namespace decmach::tools
