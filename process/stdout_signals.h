// Delivering pending output when an interrupt or termination signal ends the
// process, and keeping a closed pipe from killing it.
#pragma once

#include "streams/output_buffer.h"

namespace decmach {

// From now on SIGPIPE is ignored (a failed write is reported to the buffer
// instead), and SIGINT, SIGTERM and SIGHUP first write out what `out` holds,
// then end the process as they would have.
void deliverOutputOnSignals(OutputBuffer& out);

}  // namespace decmach
