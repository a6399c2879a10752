// The command line of `decmach-tools trace`, read into what the run needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace decmach::tools {

// The step budget when --steps is not given: a program that never halts
// stops, as under `test`.
inline constexpr std::uint64_t kTraceDefaultSteps = 10'000'000;

struct TraceOptions {
  std::string program;
  std::uint64_t steps = kTraceDefaultSteps;  // 0: no limit
  bool stepsGiven = false;
  // As written: addresses, labels, label+N, FILE:LINE. They are resolved
  // against the program's notes once it is known.
  std::vector<std::string> breakpoints;
  std::string traceFile;  // empty: standard error
  bool check = false;         // --check: the run-time checks
  bool allowSelfModify = false;
  bool help = false;
  bool version = false;
  std::string error;  // a usage error; nothing else is meaningful then
};

TraceOptions parseTraceOptions(const std::vector<std::string>& args);

}  // namespace decmach::tools
