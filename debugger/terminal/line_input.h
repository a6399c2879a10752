// Where the debugger's command lines (and the program's input lines) come
// from: a terminal with line editing and history, or any descriptor read
// plainly (a pipe, a file) with no prompt.
#pragma once

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace decmach::debugger {

class LineInput {
 public:
  virtual ~LineInput() = default;
  // The next line without its line feed; nothing at the end of input.
  // `remember` puts it in the history (commands, not the program's input).
  virtual std::optional<std::string> readLine(std::string_view prompt, bool remember) = 0;
  // The same, except that Ctrl-C gives nothing with `interrupted` set instead
  // of asking anew (the program's input: Ctrl-C stops the run that waits).
  virtual std::optional<std::string> readLineOrInterrupt(std::string_view prompt, bool& interrupted) {
    interrupted = false;
    return readLine(prompt, false);
  }
  // True when a person types the lines (prompts are shown).
  virtual bool interactive() const = 0;
};

// Plain reads from a descriptor, without prompts.
std::unique_ptr<LineInput> plainLineInput(int fd);

// Line editing and history on the terminal at standard input and output
// (libedit). Ctrl-C while a line is edited drops the line and asks anew
// (readLine) or ends the read (readLineOrInterrupt): `interrupted` is the
// flag the process's SIGINT handler sets.
std::unique_ptr<LineInput> editedLineInput(const char* programName, volatile std::sig_atomic_t* interrupted);

}  // namespace decmach::debugger
