// The coverage of a test suite: for each program under test, how often each
// of its source lines ran over all its runs, written as an lcov tracefile
// (SF, DA, LF, LH, end_of_record) that coverage tools and editors read.
#pragma once

#include <string>
#include <vector>

#include "analysis/line_counts.h"
#include "analysis/run_counts.h"
#include "tools/test_runner/run_case.h"

namespace decmach::tools {

// One record of a tracefile: a DA line for each line that placed an
// instruction, then the lines found and hit.
std::string lcovRecord(const std::string& sourcePath, const std::vector<analysis::LineCount>& lines);

class Coverage {
 public:
  // Adds one run's counts to those of its program; `name` names the program
  // in the report.
  void add(const ProgramFiles& files, const std::string& name, const analysis::RunCounts& counts);
  // "coverage: L of M lines (NAME)" for each program, in the order first seen.
  std::string summary() const;
  // The tracefile: a record for each program with a line table.
  std::string tracefile() const;

 private:
  struct Program {
    ProgramFiles files;
    std::string name;
    analysis::RunCounts counts;
    DebugInfo notes;
    std::string sourcePath;  // the source the lines are of; empty without a line table
  };
  std::vector<Program> programs_;
};

}  // namespace decmach::tools
