// The assembler's listing of a source: each source line with its number and
// the words it placed, address and value, side by side.
#pragma once

#include <string>
#include <string_view>

#include "assembler/assembler.h"

namespace decmach::tools {

//   LINE  ADR         WORD  SOURCE
//      2  000        16950  loop:   Call ReadNumber
//     12  009          111  msg:    string "ok"
//         010          107
// A line that placed no word shows its number and text only; a string's
// further words follow its line, one a line.
std::string formatSourceListing(std::string_view source, const Assembly& assembly);

}  // namespace decmach::tools
