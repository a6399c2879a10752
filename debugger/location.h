// Locations in the debugger's commands: an address, a label, label+N or
// FILE:LINE as every tool reads them, or else any expression that gives an
// address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "debugger/expression.h"
#include "debugger/program_symbols.h"

namespace decmach::debugger {

// The address 0..899 that `text` names, or nothing with `error` set.
std::optional<Word> addressOfLocation(std::string_view text, const ProgramSymbols& symbols,
                                    const StateView& state, std::string& error);

}  // namespace decmach::debugger
