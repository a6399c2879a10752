/*
 * Finds the example folders and reads what a run of each is given and must produce.
 */
#include "tests/support/examples.h"

#include <algorithm>

#include "tests/support/process.h"

namespace decmach::testing {

namespace fs = std::filesystem;

std::vector<fs::path> exampleDirs() {
  std::vector<fs::path> dirs;
  for (const fs::directory_entry& entry : fs::directory_iterator(sourceDir() + "/examples"))
    if (entry.is_directory()) dirs.push_back(entry.path());
  // The directory iterator gives no fixed order, so sorting keeps the walk the same everywhere.
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

std::string optionalFile(const fs::path& path) { return fs::exists(path) ? readFile(path.string()) : ""; }

ExampleCase exampleCase(const fs::path& dir) {
  ExampleCase c;
  c.input = optionalFile(dir / "input");
  c.expected = readFile((dir / "expected").string());
  const std::string status = optionalFile(dir / "status");
  // A missing or empty status file means 0; stoi ignores a newline after the number.
  c.status = status.empty() ? 0 : std::stoi(status);
  return c;
}

}  // namespace decmach::testing
