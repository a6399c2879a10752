/*
 * Counts the processors in the calling thread's affinity mask, falling back to the library's
 * count, then to 1, without a usable mask.
 */
#include "process/usable_cores.h"

#include <sched.h>

#include <thread>

namespace decmach {

unsigned usableCores() {
#ifdef CPU_COUNT
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  const unsigned all = std::thread::hardware_concurrency();
  return all != 0 ? all : 1;
}

}  // namespace decmach
