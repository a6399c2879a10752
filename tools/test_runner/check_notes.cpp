/*
 * Turns each finding into an indented line of printable text; no findings give an empty string.
 */
#include "tools/test_runner/check_notes.h"

#include "tools/test_runner/escape.h"

namespace decmach::tools {

std::string checkNotes(const std::vector<std::string>& findings) {
  std::string out;
  for (const std::string& f : findings) out += "      note: " + printableLine(f) + "\n";
  return out;
}

}  // namespace decmach::tools
