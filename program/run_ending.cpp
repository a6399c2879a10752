/*
 * Tells how and where a run ended, from a session or from a bare pc, and words it as address and
 * cause.
 */
#include "program/run_ending.h"

#include "program/address_names.h"

namespace decmach::program {

RunEnding endingAt(Word pcAfterRun, bool faulted, Fault fault) {
  // The pc has already moved past the last word: 8 after the run means it ended at 7.
  return {faulted, fault, wrapSubtract(pcAfterRun, 1)};
}

std::optional<RunEnding> endingOf(const Session& session) {
  const Stop stop = session.lastStop();
  if (stop != Stop::Halted && stop != Stop::Faulted) return std::nullopt;
  const std::optional<Fault> fault = session.fault();
  // After a halt the BadOpcode is only a filler: endingName looks at the fault only when faulted
  // is true.
  return endingAt(session.machine().pc, stop == Stop::Faulted, fault.value_or(Fault::BadOpcode));
}

std::string_view endingName(const RunEnding& ending) { return ending.faulted ? faultName(ending.fault) : "Halt"; }

std::string endingText(const tools::DebugInfo& notes, const RunEnding& ending) {
  return describeAddress(notes, ending.at) + ": " + std::string(endingName(ending));
}

}  // namespace decmach::program
