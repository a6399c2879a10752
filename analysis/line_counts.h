// Run counts by source line, for the profile, the coverage report and the
// page's heat map: one entry per line that placed words, over the notes'
// line table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/run_counts.h"
#include "assembler/notes.h"

namespace decmach::analysis {

struct LineCount {
  std::uint32_t file = 0;  // index into DebugInfo::files
  std::size_t line = 0;    // 1-based
  Word first = 0;          // the first word the line placed
  std::uint64_t count = 0; // steps that ran a word of the line
  bool code = false;       // the line placed an instruction
};

// In file and line order; empty without a line table.
std::vector<LineCount> countsByLine(const RunCounts& counts, const tools::DebugInfo& notes);

}  // namespace decmach::analysis
