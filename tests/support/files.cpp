// The helpers of process.h that start no process, so that the Windows build
// of the unit tests has them too.
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace decmach::testing {

std::string sourceDir() { return DECMACH_SOURCE_DIR; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace decmach::testing
