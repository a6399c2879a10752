// decmach-tools similar [OPTIONS] SUBMISSION... | FOLDER
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tools/commands.h"
#include "tools/file_io.h"
#include "tools/similar/compare.h"
#include "tools/similar/similar_report.h"
#include "tools/test_runner/test_plan.h"

namespace decmach::tools {

// The defaults told here, 10 and 0.5, are set again as top and least in similarCommand; a change
// to one needs the other.
const CommandInfo kSimilarCommand{
    "similar", "[OPTIONS] SUBMISSION... | FOLDER",
    "Finds the pairs of submissions whose programs are alike: each is assembled\n"
    "(or loaded) and reduced to its sequence of placed words, labels renamed\n"
    "away, comments and layout gone, an operand that names memory taken only\n"
    "as data or code and a jump as its distance. Each pair gets a score from\n"
    "0 (nothing in common) to 1 (the same sequences): how much of the two the\n"
    "stretches of 3 words or more that they share cover. The most alike pairs\n"
    "are shown with those stretches of source side by side. A submission is a\n"
    "source (.s), a program text or a folder holding one; a single FOLDER of\n"
    "them stands for its entries (others left out, as test --submissions does).\n"
    "\n"
    "Options:\n"
    "  --top N          show the N most alike pairs (default 10)\n"
    "  --min-score S    show only pairs scoring at least S, 0 to 1 (default 0.5)\n"
    "  --format F       text (default) or json\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Status: 0, or 1 when a submission could not be read or assembled (it is\n"
    "listed as not compared), 2 for a wrong command line.\n"};

namespace {

// Takes only a few plain forms, so signs, exponents and ".5" are refused. The value is written on
// success alone, which leaves the caller's default intact otherwise.
bool parseScore(const std::string& text, double& value) {
  // 0, 1, or 0.DIGITS
  if (text == "0" || text == "1" || text == "1.0") {
    value = text == "0" ? 0 : 1;
    return true;
  }
  // Eight characters at most means up to six digits after the point.
  if (text.size() < 3 || text.substr(0, 2) != "0." || text.size() > 8) return false;
  double v = 0, place = 0.1;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Adds digit by digit: "0.75" gives 7 * 0.1 + 5 * 0.01.
    v += (text[i] - '0') * place;
    place /= 10;
  }
  value = v;
  return true;
}

// The error_code forms of exists do not throw on a path that cannot be examined; it simply counts
// as holding no program.
bool holdsProgram(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path dir(path);
  return std::filesystem::exists(dir / "program.s", ec) || std::filesystem::exists(dir / "program.txt", ec);
}

}  // namespace

int similarCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {"--top", "--min-score", "--format"}, {});
  if (const auto done = commandPrelude(kSimilarCommand, parsed, "SUBMISSION", SIZE_MAX)) return *done;
  std::size_t top = 10;
  double least = 0.5;
  bool json = false;
  for (const auto& [name, value] : parsed.options) {
    unsigned long long count = 0;
    if (name == "--top") {
      if (!parseCount(value, 100000, count) || count == 0) return usageError(kSimilarCommand, "--top needs a count of 1 to 100000, not '" + value + "'");
      top = static_cast<std::size_t>(count);
    } else if (name == "--min-score") {
      if (!parseScore(value, least)) return usageError(kSimilarCommand, "--min-score needs a score from 0 to 1, not '" + value + "'");
    } else if (name == "--format") {
      if (value != "text" && value != "json") return usageError(kSimilarCommand, "--format needs text or json, not '" + value + "'");
      json = value == "json";
    }
  }
  // The submissions: a folder's entries, or each argument.
  std::vector<std::pair<std::string, std::string>> named;  // name, path
  std::error_code ec;
  const auto& given = parsed.positionals;
  // A folder that itself holds a program is one submission, not a collection, so it goes to the
  // other branch with its name as given.
  if (given.size() == 1 && std::filesystem::is_directory(given[0], ec) && !holdsProgram(given[0])) {
    std::vector<Submission> found;
    std::vector<Skipped> skipped;
    std::string problem;
    if (!listSubmissions(given[0], found, skipped, problem)) return usageError(kSimilarCommand, problem);
    for (const Submission& s : found) named.emplace_back(s.name, (std::filesystem::path(given[0]) / s.name).string());
  } else {
    for (const std::string& g : given) named.emplace_back(g, g);
  }

  std::vector<similar::Fingerprint> programs;
  for (const auto& [name, path] : named) programs.push_back(similar::fingerprintOf(name, path));
  std::vector<similar::Pair> pairs;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    // Unusable programs are skipped but stay in the vector: the pairs refer to it by index, and
    // the report lists their problems.
    if (!programs[i].problem.empty()) continue;
    // Starting after i takes each pair once and none with itself: 4 usable programs make 6 pairs.
    for (std::size_t j = i + 1; j < programs.size(); ++j) {
      if (!programs[j].problem.empty()) continue;
      // Counted before the score is tested, so the report tells how many pairs were looked at, not
      // how many passed --min-score.
      ++compared;
      const double score = similar::scoreOf(programs[i].tokens, programs[j].tokens);
      if (score >= least) pairs.push_back({i, j, score, {}});
    }
  }
  // The stable sort keeps pairs of equal score in the order of the submissions, so ties do not
  // shuffle between runs.
  std::stable_sort(pairs.begin(), pairs.end(), [](const similar::Pair& x, const similar::Pair& y) { return x.score > y.score; });
  if (pairs.size() > top) pairs.resize(top);
  // The stretches are worked out only after the cut to the top pairs, so pairs that will not be
  // shown cost a score and nothing more. The sort also moves lighter entries this way.
  for (similar::Pair& p : pairs) p.stretches = similar::sharedStretches(programs[p.a].tokens, programs[p.b].tokens);
  const std::string report = json ? similar::jsonReport(programs, pairs, compared) : similar::textReport(programs, pairs, compared);
  if (!writeFd(STDOUT_FILENO, report)) return kStatusFailed;
  const bool all = std::all_of(programs.begin(), programs.end(), [](const auto& f) { return f.problem.empty(); });
  // A submission that could not be read makes the status a failure even though the report was
  // written; how alike the pairs are has no effect on it.
  return all ? kStatusOk : kStatusFailed;
}

}  // namespace decmach::tools
