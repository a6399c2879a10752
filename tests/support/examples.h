// The example case folders (examples/NAME/: program.txt, program.s, an
// optional input, the expected output and an optional status), for every
// test that walks them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace decmach::testing {

// Every folder under examples/, sorted by name.
std::vector<std::filesystem::path> exampleDirs();

// A file's bytes; empty when there is no such file.
std::string optionalFile(const std::filesystem::path& path);

// What a case's run must end with: its input, its output and its status
// (0 when it has no status file).
struct ExampleCase {
  std::string input;
  std::string expected;
  int status = 0;
};
ExampleCase exampleCase(const std::filesystem::path& dir);

}  // namespace decmach::testing
