/*
 * Splits the arguments with parseArguments, checks and stores each option's value in a loop, then
 * checks how the options fit together. The first mistake found ends the work with its text in
 * `error`, which the caller must test before it uses the program or the limits.
 */
#include "tools/trace_options.h"

#include <cstdint>

#include "tools/command_line.h"

namespace decmach::tools {

TraceOptions parseTraceOptions(const std::vector<std::string>& args) {
  TraceOptions options;
  const ParsedArguments parsed = parseArguments(args, {"--steps", "--break", "--trace-file"}, {"--check", "--allow-self-modify"});
  options.help = parsed.help;
  options.version = parsed.version;
  if (!parsed.error.empty()) {
    options.error = parsed.error;
    return options;
  }
  for (const auto& [name, value] : parsed.options) {
    if (name == "--steps") {
      unsigned long long n = 0;
      if (!parseCount(value, UINT64_MAX, n)) {
        options.error = "--steps needs a count (0 for no limit), not '" + value + "'";
        return options;
      }
      // Zero is kept as given; traceCommand then leaves its step limit unset.
      options.steps = n;
      options.stepsGiven = true;
    } else if (name == "--break") {
      if (value.empty()) {
        options.error = "--break needs a location: an address, a label, label+N or FILE:LINE";
        return options;
      }
      options.breakpoints.push_back(value);
    } else if (name == "--check") {
      options.check = true;
    } else if (name == "--allow-self-modify") {
      options.allowSelfModify = true;
    } else {
      // Reached by whatever name no branch above took, so a new option needs its own branch before
      // this one. Given twice, the last file wins, while --break adds up.
      if (value.empty()) {
        options.error = "--trace-file needs a file name";
        return options;
      }
      options.traceFile = value;
    }
  }
  // Leaves before the checks below, so --help needs no PROGRAM.
  if (options.help || options.version) return options;
  if (options.allowSelfModify && !options.check) {
    options.error = "--allow-self-modify goes with --check";
    return options;
  }
  if (parsed.positionals.empty()) {
    options.error = "missing PROGRAM";
  } else if (parsed.positionals.size() > 1) {
    options.error = "more than one PROGRAM";
  } else {
    options.program = parsed.positionals[0];
  }
  return options;
}

}  // namespace decmach::tools
