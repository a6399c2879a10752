// PrintNumber (service 900) and ReadNumber (service 950).
#include "machine/console_services.h"

namespace decmach {

void printNumber(Console& console, Word value) {
  char text[12];
  char* end = text + sizeof text;
  char* p = end;
  // The magnitude in unsigned arithmetic, so that -2147483648 needs no care.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  console.output.write({p, static_cast<std::size_t>(end - p)});
}

void readNumber(MachineState& state, Console& console) {
  readDecimal(console.input, state.acc);
}

}  // namespace decmach
