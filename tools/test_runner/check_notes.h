// The run-time checks' findings of a run as notes below its line in the text
// report: they never change whether the run passed.
#pragma once

#include <string>
#include <vector>

namespace decmach::tools {

// "      note: check ...\n" for each finding.
std::string checkNotes(const std::vector<std::string>& findings);

}  // namespace decmach::tools
