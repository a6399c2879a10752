// The faults that end a run, and their messages.
#pragma once

#include <string_view>

#include "machine/word.h"
#include "streams/output_buffer.h"

namespace decmach {

enum class Fault {
  BadOpcode,       // an opcode outside the instruction set
  BadAddress,      // a fetch, operand, indirect address or string outside memory
  StackOverflow,   // a push with no room below the stack
  StackUnderflow,  // a pop with nothing on the stack
  DivideByZero,
};

std::string_view faultName(Fault fault);

// Writes "Fatal Error:  <name> line <at>" and a line end, then flushes.
void reportFault(OutputBuffer& out, Fault fault, Word at);

}  // namespace decmach
