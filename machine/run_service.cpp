// The hand-off from Call to the console services.
#include "machine/console_services.h"

namespace decmach {

// Only the string services can yield BadAddress; the number services report Done unconditionally.
ServiceResult runService(MachineState& state, Console& console, Service service) {
  switch (service) {
    case Service::PrintNumber: printNumber(console, state.acc); return ServiceResult::Done;
    case Service::PrintString: return printString(state, console);
    case Service::ReadNumber: readNumber(state, console); return ServiceResult::Done;
    case Service::ReadString: return readString(state, console);
  }
  // Reached by a value that no case names: no service runs, yet the result is Done.
  return ServiceResult::Done;
}

}  // namespace decmach
