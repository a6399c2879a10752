// A whole run of `test`: collect the tests, pair them with the programs, run
// the pairs in parallel and write the report as the results come in order;
// or, when recording, write the expected files of a reference program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/test_runner/report.h"
#include "tools/test_runner/run_pool.h"
#include "tools/test_runner/settings.h"

namespace decmach::tools {

struct TestOptions {
  std::vector<std::string> paths;     // test folders
  std::vector<std::string> programs;  // --program, in order
  std::string submissionsFolder;      // --submissions, or empty
  bool record = false;
  bool force = false;
  ReportFormat format = ReportFormat::Text;
  std::size_t shard = 1, shards = 1;  // the shard-th of `shards` parts
  unsigned jobs = 0;                  // 0: one per core
  RunLimits limits;                   // the defaults that settings files override
  std::string coverageFile;           // --coverage: the lcov tracefile to write, or empty
  StartThread startThread = decmach::tools::startThread;
};

// Whether programs were given apart from the tests (grading a class).
inline bool grading(const TestOptions& o) { return !o.programs.empty() || !o.submissionsFolder.empty(); }

// Runs and reports, handing the report to `write` piece by piece (false from
// it: the report was lost). Returns the exit status: 0 when every run passed
// (or every recording was made) and the report was written, 1 otherwise; 2
// with `usage` set when the options cannot be carried out (the submissions
// folder cannot be read, --record with several programs).
int runTests(const TestOptions& options, const std::function<bool(std::string_view)>& write, std::string& usage);

}  // namespace decmach::tools
