// Fuzz target: the command line of `decmach-tools trace` and the run it asks
// for. The input is the arguments, each ended by a NUL byte, then after an
// empty argument the program text (notes and all), then after the next NUL
// the console input. Whatever the arguments, the parse never fails but by
// a usage message; an accepted step count reads back as itself; every
// breakpoint resolves to an address in memory or says why not. The run
// itself (at most 2000 steps) writes exactly one whole trace line per step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/location.h"
#include "assembler/notes.h"
#include "session/session.h"
#include "streams/output_buffer.h"
#include "tools/trace_options.h"
#include "tools/tracer.h"

namespace {

using namespace decmach;
using namespace decmach::tools;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view arg = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (arg.empty()) break;
    args.emplace_back(arg);
  }
  const std::size_t split = rest.find('\0');
  const std::string_view text = rest.substr(0, split);
  const std::string_view input = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

  const TraceOptions options = parseTraceOptions(args);
  if (!options.error.empty()) return 0;
  if (options.help || options.version) return 0;
  // An accepted count reads back as itself.
  if (options.stepsGiven) {
    const TraceOptions again = parseTraceOptions({"--steps=" + std::to_string(options.steps), "p"});
    check(again.error.empty() && again.steps == options.steps);
  }
  check(options.traceFile.empty() || options.traceFile.find('\0') == std::string::npos);
  for (const std::string& at : options.breakpoints) check(!at.empty());

  const DebugInfo notes = readNotes(text);
  TraceLimits limits;
  limits.steps = options.steps == 0 ? 2000 : std::min<std::uint64_t>(options.steps, 2000);
  for (const std::string& at : options.breakpoints) {
    const Location location = resolveLocation(at, notes);
    if (location.address) {
      check(inMemory(*location.address));
      limits.breakpoints.set(static_cast<std::size_t>(*location.address));
    } else {
      check(!location.error.empty());
    }
  }

  Session session(SessionInput::bytes(std::string(input), 7), SessionOutput::memory());
  if (session.loadText(text) == LoadResult::BadRecord) return 0;
  StringWriter lines;
  OutputBuffer trace(lines);
  TraceSummary summary;
  traceProgram(session, limits, notes, &trace, summary);
  trace.flush();
  check(summary.steps <= *limits.steps);
  check(static_cast<std::uint64_t>(std::count(lines.text.begin(), lines.text.end(), '\n')) == summary.steps);
  check(lines.text.empty() || lines.text.back() == '\n');
  const std::string end = stopMessage(session.machine(), summary, notes) + faultPlace(summary, notes) +
                          stateDump(session.machine(), summary, notes);
  check(end.find("-- state: ") != std::string::npos);
  return 0;
}
