// The transcript test runner: case folders run in-process, each on a fresh
// machine with in-memory console streams, and compared byte for byte.
//
// A case folder holds program.txt (or program.s, assembled on the fly),
// optional `input` (standard input), `expected` (standard output) and optional
// `status` (the exit status, default 0).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace decmach::tools {

inline constexpr std::uint64_t kDefaultStepBudget = 10'000'000;

struct TestCase {
  std::string name;  // as the report shows it
  std::filesystem::path dir;
  std::string problem;  // set when the folder is known to be no case
};

enum class CaseOutcome { Passed, Failed, TimedOut, Malformed };

struct CaseResult {
  std::string name;
  CaseOutcome outcome = CaseOutcome::Passed;
  std::string detail;  // why it failed: one or more lines
};

// Each path is a case folder (it holds program.txt or program.s) or a folder
// of case folders, whose subfolders are taken in name order.
std::vector<TestCase> collectCases(const std::vector<std::string>& paths);

// Runs one case as decmach would run it with the program's name as argument.
CaseResult runCase(const TestCase& testCase, std::uint64_t stepBudget);

// Runs the cases on `threads` threads (0: one per core); results in case order.
std::vector<CaseResult> runCases(const std::vector<TestCase>& cases, std::uint64_t stepBudget,
                                 unsigned threads = 0);

// "ok NAME" or "FAIL NAME: detail", with a line end.
std::string formatResult(const CaseResult& result);

// Where two outputs first differ, with the bytes around it as escaped text.
std::string describeDifference(std::string_view expected, std::string_view actual);

}  // namespace decmach::tools
