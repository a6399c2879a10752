/*
 * Builds the whole report in one string, findings in the checker's own order, and ends it with a
 * single summary line, so that the caller can write it in one go.
 */
#include "tools/check_lines.h"

namespace decmach::tools {

std::string checkLines(const analysis::RunChecker& checker, const DebugInfo& notes) {
  std::string out;
  for (const analysis::Finding& f : checker.findings()) out += analysis::formatFinding(f, notes) + "\n";
  const std::size_t n = checker.findings().size();
  out += n == 0 ? "checks: nothing found" : "checks: " + std::to_string(n) + (n == 1 ? " finding" : " findings");
  if (!notes.hasLines()) out += " (without the notes of asm, only return-without-call is checked)";
  out += "\n";
  return out;
}

}  // namespace decmach::tools
