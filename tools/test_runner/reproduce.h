// How a student sees a failing case again: the command that opens the
// debugger on the program with the test's input at the step that wrote the
// first differing byte, and a share link that opens the playground with the
// same program and input.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/test_runner/run_case.h"

namespace decmach::tools {

// A word for a POSIX shell: as it is when it holds only safe characters,
// else in single quotes.
std::string shellWord(std::string_view word);

// "decmach-tools debug PROGRAM --input FILE --goto-output N" (without
// --input when the test has no input file, without --goto-output when the
// output did not differ).
std::string reproduceLine(const std::filesystem::path& program, const std::filesystem::path& input,
                          const CaseRun& run);

// The playground at `url` with the program's source and the input, the input
// marked as complete (#src=..&in=..&end=1, both base64url); empty when the
// program has no source or either file cannot be read within a limit.
std::string shareLink(std::string_view url, const std::filesystem::path& program, const std::filesystem::path& input);

// Whether a --playground-url can be used: http, https or file, with no
// fragment of its own, no white space or control characters.
bool playgroundUrlUsable(std::string_view url);

}  // namespace decmach::tools
