// The debugger's commands: their names, short forms and help texts, written
// once for the terminal's dispatcher, the debug adapter's console and `help`.
#pragma once

#include <span>
#include <string_view>

namespace decmach::debugger {

enum class CommandId {
  Run, Continue, Step, Next, Finish, UntilIo, Back, ReverseContinue, ReverseNext, ReverseFinish,
  Goto, Last, History, Why,
  Break, Watch, Delete, Info, Print, Examine, Set, List, Display, Undisplay, Output, Help, Quit,
};

// The questions about the recorded run, which the debug adapter's console
// takes too.
constexpr bool isQuestion(CommandId id) {
  return id == CommandId::Goto || id == CommandId::Last || id == CommandId::History || id == CommandId::Why;
}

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
