// What `decmach-tools profile` reports of a counted run: the total, the words
// or source lines by how often they ran (the hottest first), the subroutines
// with their calls and steps, and the source annotated with the counts.
#pragma once

#include <string>
#include <string_view>

#include "analysis/run_checks.h"
#include "analysis/run_counts.h"
#include "assembler/notes.h"
#include "assembler/program_text.h"

namespace decmach::tools {

struct ProfileInput {
  const analysis::RunCounts& counts;
  const DebugInfo& notes;
  const MemoryImage& loaded;  // memory as loaded: each word's instruction
  std::string_view source;    // the source text when known, for its lines
  const analysis::RunChecker* checker = nullptr;  // with --check: its findings end the report
};

// Lines by source line when the notes have a line table, by address
// otherwise; then the subroutines (the targets of Calls, by label).
std::string profileText(const ProfileInput& in);
std::string profileJson(const ProfileInput& in);
// The source with each line's count before it (blank for lines that placed
// no code); needs the source.
std::string annotatedSource(const ProfileInput& in);

}  // namespace decmach::tools
