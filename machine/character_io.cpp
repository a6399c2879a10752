// ReadChar (opcode 10); WriteChar (opcode 11) is inline in the header.
#include "machine/console_services.h"

namespace decmach {

Word readChar(Console& console) {
  CharSource& in = console.input;
  if (in.good()) {
    in.flushTie();
    const int c = in.skipWhiteSpace();
    if (c >= 0) {
      in.advance();
      console.ascii = static_cast<std::int8_t>(static_cast<std::uint8_t>(c));
      return console.ascii;
    }
  }
  // At the end of input, or already at its end or failed: nothing is read and
  // acc gets what the cell still holds.
  in.fail();
  return console.ascii;
}

}  // namespace decmach
