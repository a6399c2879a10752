/*
 * Maps each fault to its message name and prints the fatal error line on the program's own output,
 * flushed at once.
 */
#include "machine/faults.h"

#include <string>

namespace decmach {

std::string_view faultName(Fault fault) {
  switch (fault) {
    case Fault::BadOpcode: return "Bad Opcode";
    case Fault::BadAddress: return "Bad Address";
    case Fault::StackOverflow: return "Stack Overflow";
    case Fault::StackUnderflow: return "Stack Underflow";
    case Fault::DivideByZero: return "Divide By Zero";
  }
  // Reached only by a value that is none of the enumerators.
  return "Bad Opcode";
}

void reportFault(OutputBuffer& out, Fault fault, Word at) {
  std::string line = "Fatal Error:  ";
  line += faultName(fault);
  line += " line ";
  line += std::to_string(at);
  line += '\n';
  out.write(line);
  out.flush();
}

}  // namespace decmach
