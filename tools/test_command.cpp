// decmach-tools test [--steps N] CASE...
#include <unistd.h>

#include "tools/commands.h"
#include "tools/test_runner.h"

namespace decmach::tools {

const CommandInfo kTestCommand{
    "test", "[--steps N] CASE...",
    "Runs transcript cases. A case is a folder with program.txt (or program.s,\n"
    "assembled on the fly), optional 'input' (standard input), 'expected' (the\n"
    "exact standard output) and optional 'status' (the exit status, default 0).\n"
    "A CASE argument is a case folder or a folder of case folders.\n"
    "\n"
    "Each case runs on a fresh machine as decmach runs it with the program's name\n"
    "as argument; cases run in parallel on all cores. Each gets a line 'ok NAME'\n"
    "or 'FAIL NAME: ...' with the first differing byte; a last line counts them.\n"
    "\n"
    "Options:\n"
    "  --steps N   the step budget of each case (default 10000000); a case that\n"
    "              uses it up fails as a timeout\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Status: 0 when every case passed, 1 otherwise.\n"};

int testCommand(const std::vector<std::string>& args) {
  const ParsedArguments parsed = parseArguments(args, {"--steps"});
  if (parsed.help) return printHelp(kTestCommand);
  if (parsed.version) return printVersion();
  if (!parsed.error.empty()) return usageError(kTestCommand, parsed.error);
  if (parsed.positionals.empty()) return usageError(kTestCommand, "missing CASE");
  unsigned long long steps = kDefaultStepBudget;
  for (const auto& option : parsed.options)
    if (!parseCount(option.second, UINT64_MAX, steps))
      return usageError(kTestCommand, "--steps needs a count, not '" + option.second + "'");

  const std::vector<CaseResult> results = runCases(collectCases(parsed.positionals), steps);
  std::string report;
  std::size_t passed = 0;
  for (const CaseResult& r : results) {
    report += formatResult(r);
    if (r.outcome == CaseOutcome::Passed) ++passed;
  }
  const std::size_t failed = results.size() - passed;
  report += std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n";
  const bool written = writeFd(STDOUT_FILENO, report);
  return failed == 0 && written ? kStatusOk : kStatusFailed;
}

}  // namespace decmach::tools
