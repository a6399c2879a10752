/*
 * Holds the debugger's command words in one constant table and looks a typed word up in it. The
 * lookup walks the table from the top and compares the word with an entry's full name first, then
 * with its short forms, which are split at the spaces. The table has static storage, so the span
 * and the pointers handed out stay valid for the whole run.
 */
#include "debugger/command_table.h"

#include <array>

namespace decmach::debugger {

namespace {

// The array takes its length from the entries, so there is no count to keep in step. Names and
// short forms must stay distinct across entries: if two share a word, findCommand gives the one
// listed earlier and the other cannot be reached by it.
constexpr std::array kCommands = {
    CommandSpec{CommandId::Run, "run", "r", "run", "start again from the loaded program, with the same input, and continue"},
    CommandSpec{CommandId::Continue, "continue", "c", "continue", "run until a breakpoint, a watchpoint or the end"},
    CommandSpec{CommandId::Step, "step", "s", "step [N]", "run N instructions (1)"},
    CommandSpec{CommandId::Next, "next", "n", "next [N]", "run N instructions, each Call of a subroutine until it returns"},
    CommandSpec{CommandId::Finish, "finish", "", "finish", "run until the current subroutine returns"},
    CommandSpec{CommandId::UntilIo, "until-io", "", "until-io", "run until the next instruction reads or writes the console"},
    CommandSpec{CommandId::Back, "back", "reverse-step rs", "back [N]", "go N steps backwards (1)"},
    CommandSpec{CommandId::ReverseContinue, "reverse-continue", "rc", "reverse-continue",
                "go backwards to the previous breakpoint or watchpoint hit, or the oldest step"},
    CommandSpec{CommandId::ReverseNext, "reverse-next", "", "reverse-next",
                "go one step backwards, over a whole subroutine call"},
    CommandSpec{CommandId::ReverseFinish, "reverse-finish", "", "reverse-finish",
                "go backwards to the Call of the current subroutine"},
    CommandSpec{CommandId::Goto, "goto", "", "goto STEP|N%|output N|input N",
                "go to a step of the recorded run, to N% of it, or to before the step that wrote output byte N or read input byte N"},
    CommandSpec{CommandId::Last, "last", "", "last LOC|acc|sp", "go back to before the latest step that changed it"},
    CommandSpec{CommandId::History, "history", "", "history LOC|acc|sp [N]", "show its latest N changes (10)"},
    CommandSpec{CommandId::Why, "why", "", "why LOC|acc|sp [DEPTH]",
                "show where its value came from, DEPTH steps back (6)"},
    CommandSpec{CommandId::Break, "break", "b", "break LOC [if COND]", "stop before the instruction at LOC (when COND holds)"},
    CommandSpec{CommandId::Watch, "watch", "", "watch LOC|[LOC]|acc|sp", "stop after a step that writes the word at LOC, or changes acc or sp"},
    CommandSpec{CommandId::Delete, "delete", "", "delete [N]", "delete breakpoint or watchpoint N (all of them)"},
    CommandSpec{CommandId::Info, "info", "", "info breakpoints|registers|stack", "show the breakpoints and watchpoints, the registers or the stack"},
    CommandSpec{CommandId::Print, "print", "p", "print[/x|/c|/d] EXPR", "show the value of EXPR (in hexadecimal, as a character, in decimal)"},
    CommandSpec{CommandId::Examine, "x", "", "x LOC [COUNT]", "show COUNT words (1) from LOC: address, label, value, instruction"},
    CommandSpec{CommandId::Set, "set", "", "set acc|pc|sp|[LOC] = EXPR", "change a register or a word (forgets the run's future); set steps = N: a run's step limit; set checks = 0|1: the run-time checks off or on"},
    CommandSpec{CommandId::List, "list", "", "list [LOC]", "show the source (or the words) around LOC (pc)"},
    CommandSpec{CommandId::Display, "display", "", "display [EXPR]", "show EXPR at every stop (without EXPR: show them now)"},
    CommandSpec{CommandId::Undisplay, "undisplay", "", "undisplay [N]", "stop showing display N (all of them)"},
    CommandSpec{CommandId::Output, "output", "", "output", "show the program's output so far"},
    CommandSpec{CommandId::Help, "help", "h", "help [COMMAND]", "list the commands, or describe one"},
    CommandSpec{CommandId::Quit, "quit", "q", "quit", "leave the debugger"},
};

// Compares whole forms, not prefixes. With the aliases "reverse-step rs" and the word "rs", the
// first space is at 12, "reverse-step" differs, 13 characters are dropped and the remaining "rs"
// matches. An empty list gives false at once, so an empty word does not match a command without
// short forms.
bool listed(std::string_view aliases, std::string_view word) {
  while (!aliases.empty()) {
    const std::size_t space = aliases.find(' ');
    if (aliases.substr(0, space) == word) return true;
    // The last form was just compared. Going on would add one to npos, which wraps to 0 and
    // removes nothing, and the loop would not end.
    if (space == std::string_view::npos) break;
    aliases.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

std::span<const CommandSpec> commandSpecs() { return kCommands; }

// The match is exact and case counts: "s" finds step, while "st" and "S" give nullptr.
const CommandSpec* findCommand(std::string_view word) {
  for (const CommandSpec& c : kCommands)
    if (c.name == word || listed(c.aliases, word)) return &c;
  return nullptr;
}

}  // namespace decmach::debugger
