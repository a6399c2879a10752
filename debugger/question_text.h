// The questions about the recorded run as commands (goto, last, history,
// why): their arguments read and their answers as text, the same for the
// terminal debugger and the debug adapter's console.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "debugger/command_table.h"
#include "debugger/engine.h"
#include "debugger/program_symbols.h"

namespace decmach::debugger {

struct QuestionAnswer {
  std::string error;  // not empty: the command was refused, with this message
  // The engine went elsewhere (goto, last): how it stopped, and what the
  // stop line says of it.
  std::optional<Stop> moved;
  std::string note;
  std::string text;  // the answer's lines, each ending in a newline
};

// `id` is one of the questions (isQuestion); `arguments` what follows its name.
QuestionAnswer askQuestion(CommandId id, std::string_view arguments, Engine& engine,
                           const ProgramSymbols& symbols);

// "acc", "sp" or "[016] total".
std::string placeName(const Place& place, const ProgramSymbols& symbols);

// The lines of a why tree, each indented two spaces a level deeper than the
// value it explains.
std::string originText(const Origin& origin, const ProgramSymbols& symbols);

}  // namespace decmach::debugger
