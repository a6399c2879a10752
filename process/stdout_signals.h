// What the ending signals (SIGINT, SIGTERM, SIGHUP) do to a process of ours,
// and keeping a closed pipe or a file-size limit from killing it.
//
// Either way the ending is bounded: once an ending signal came, a second one
// ends the process at once, and if the output cannot take the pending bytes
// within a few seconds (a reader that stopped reading), they are dropped and
// the process ends all the same.
#pragma once

#include "streams/output_buffer.h"

namespace decmach {

// How long an ending signal may wait for the output to take the pending bytes.
inline constexpr unsigned kEndingDeadlineSeconds = 2;

// From now on SIGPIPE and SIGXFSZ are ignored (a failed write is reported to
// the buffer instead), and SIGINT, SIGTERM and SIGHUP first write out what
// `out` holds, then end the process as they would have.
void deliverOutputOnSignals(OutputBuffer& out);

// For a front end that has more to write when it is interrupted (the tracer's
// pending lines and its dump): SIGPIPE and SIGXFSZ are ignored as above, and
// an ending signal is only noted. The front end asks endingSignalReceived()
// at its safe points (between two instructions, when a read is interrupted),
// writes what it has, flushes `out` and calls endBySignal. If it does not
// get there before the deadline, the handler writes out what `out` holds and
// ends the process itself.
void noteEndingSignals(OutputBuffer& out);

// The ending signal that came, or 0.
int endingSignalReceived();

// Ends the process as `sig` ends it by default.
[[noreturn]] void endBySignal(int sig);

}  // namespace decmach
