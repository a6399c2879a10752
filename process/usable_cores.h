// How many processors this process may run on: those its affinity allows
// (a run under taskset, or in a container given some of the cores), not all
// the machine has.
#pragma once

namespace decmach {

// At least 1.
unsigned usableCores();

}  // namespace decmach
