// Where a run of the student's program ended: the word that halted or
// faulted, not the word after it (where the machine leaves pc).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assembler/notes.h"
#include "machine/faults.h"
#include "session/session.h"

namespace decmach::program {

struct RunEnding {
  bool faulted = false;
  Fault fault = Fault::BadOpcode;  // when faulted
  Word at = 0;                     // the word that halted or faulted
};

// The ending of a run that halted or faulted, from pc as the machine leaves
// it: one past the word that ended the run.
RunEnding endingAt(Word pcAfterRun, bool faulted, Fault fault);

// The ending of the session's run; none while the run is not over (or when
// nothing was loaded to run).
std::optional<RunEnding> endingOf(const Session& session);

// "Stack Underflow", "Halt".
std::string_view endingName(const RunEnding& ending);

// "011 pop (reverse.s:14): Stack Underflow", "006 done (sum.s:9): Halt".
std::string endingText(const tools::DebugInfo& notes, const RunEnding& ending);

}  // namespace decmach::program
