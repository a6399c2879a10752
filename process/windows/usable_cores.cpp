// Windows: the processors of the process's affinity mask (within its group).
#include <windows.h>

#include <bitset>
#include <thread>

#include "process/usable_cores.h"

namespace decmach {

unsigned usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0)
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  const unsigned all = std::thread::hardware_concurrency();
  return all != 0 ? all : 1;
}

}  // namespace decmach
