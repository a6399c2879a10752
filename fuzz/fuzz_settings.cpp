// Fuzz target: a grader's settings file, any bytes. Reading it never fails
// but by a problem that names the file and its line; what it accepts is
// within bounds: points that a suite of a million tests can add up without
// passing 64 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/test_runner/settings.h"

namespace {

using namespace decmach::tools;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Settings settings;
  std::vector<std::string> problems;
  const bool ok = parseSettings(text, "tests/a/settings", settings, problems);
  check(ok == problems.empty());
  for (const std::string& problem : problems) check(problem.starts_with("tests/a/settings:"));
  const RunLimits limits = RunLimits{}.with(settings);
  std::uint64_t suite = 0;
  check(!__builtin_mul_overflow(limits.points, std::uint64_t{1'000'000}, &suite));
  return 0;
}
