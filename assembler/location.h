// A location that a user names on a command line or in a debugger: an
// address, a label, label+N or label-N, or FILE:LINE, resolved against the
// notes of a program text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assembler/notes.h"

namespace decmach::tools {

struct Location {
  std::optional<Word> address;  // set when the location was resolved
  std::size_t line = 0;         // FILE:LINE: the line whose word it is (it may be a later line)
  std::string error;            // why it was not resolved, for "cannot use LOCATION: error"
};

// `text` is one of
//   123        an address 0..899 (leading zeros allowed)
//   loop       a label of the notes
//   loop+2     a label and an offset; loop-1 too
//   sum.s:12   the first word placed by that source line, or by the next line
//              that placed one; FILE is the name in the notes, or its last part
//              (sum.s for examples/sum.s)
Location resolveLocation(std::string_view text, const DebugInfo& info);

}  // namespace decmach::tools
