// What the student may not expect of the console: ReadString throws away the
// rest of a line before it reads one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/machine_state.h"

namespace decmach::program {

// Before the word at pc runs: when it is a Call of ReadString and the unread
// input holds a line end, the text before that line end (a CR before it
// left out), when it is not empty: what ReadString is about to throw away.
std::optional<std::string> readStringDiscards(const MachineState& state, std::string_view unread);

// "ReadString discarded 'hello': it throws away the rest of the line ...".
std::string readStringDiscardedNote(std::string_view discarded);

}  // namespace decmach::program
