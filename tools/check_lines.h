// The run-time checks' findings as the command-line tools list them.
#pragma once

#include <string>

#include "analysis/run_checks.h"
#include "assembler/notes.h"

namespace decmach::tools {

// A line per finding, then "checks: N findings" (or "checks: nothing found");
// without notes, a line saying which checks were skipped.
std::string checkLines(const analysis::RunChecker& checker, const DebugInfo& notes);

}  // namespace decmach::tools
