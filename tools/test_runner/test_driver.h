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
  std::string playgroundUrl;          // the playground's address for share links, or empty
  std::string coverageFile;           // --coverage: the lcov tracefile to write, or empty
  bool check = false;                 // --check: the run-time checks' findings as notes
  bool allowSelfModify = false;
  StartThread startThread = decmach::tools::startThread;
};

// Whether programs were given apart from the tests (grading a class).
inline bool grading(const TestOptions& o) { return !o.programs.empty() || !o.submissionsFolder.empty(); }

// Runs and reports, handing the report to `write` piece by piece (false from
// it: the report was lost). Returns the exit status: 0 when every run passed
// (or every recording was made) and the report was written, 1 otherwise; 2
// with `usage` set when the options cannot be carried out (the submissions
// folder cannot be read, --record with several programs, a platform's format
// with other than one submission). A settings file with wrong lines refuses
// the run too (status 2): its problems, a line each, go to `refused` when it
// is given, else to `usage`.
int runTests(const TestOptions& options, const std::function<bool(std::string_view)>& write, std::string& usage,
             std::string* refused = nullptr);

// Reads every test, settings file and submission name and runs nothing;
// writes a line per problem ("PATH:LINE: ..." where a line is known) and a
// last line that counts them. Returns 0 when there is none, 2 otherwise.
int validateTests(const TestOptions& options, const std::function<bool(std::string_view)>& write);

}  // namespace decmach::tools
