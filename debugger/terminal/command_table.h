// The debugger's commands: their names, short forms and help texts, written
// once for the dispatcher and for `help`.
#pragma once

#include <span>
#include <string_view>

namespace decmach::debugger {

enum class CommandId {
  Run, Continue, Step, Next, Finish, UntilIo, Back, ReverseContinue, ReverseNext, ReverseFinish,
  Break, Watch, Delete, Info, Print, Examine, Set, List, Display, Output, Help, Quit,
};

struct CommandSpec {
  CommandId id;
  std::string_view name;
  std::string_view aliases;  // space-separated short forms
  std::string_view usage;
  std::string_view help;
};

std::span<const CommandSpec> commandSpecs();
// The command that a name or short form names; nullptr if none.
const CommandSpec* findCommand(std::string_view word);

}  // namespace decmach::debugger
