// Line editing and history with libedit, where the build found it.
#include <editline/readline.h>
#include <unistd.h>

#include <cstdlib>

#include "debugger/terminal/line_input.h"

namespace decmach::debugger {

namespace {

// libedit's readline interface: BSD-licensed, in Debian as libedit-dev, and
// enough for editing a line and recalling the earlier ones.
class EditedLineInput : public LineInput {
 public:
  EditedLineInput(const char* name, volatile std::sig_atomic_t* interrupted) : interrupted_(interrupted) {
    rl_readline_name = name;
    using_history();
  }
  std::optional<std::string> readLine(std::string_view prompt, bool remember) override {
    return read(prompt, remember, nullptr);
  }
  std::optional<std::string> readLineOrInterrupt(std::string_view prompt, bool& interrupted) override {
    return read(prompt, false, &interrupted);
  }
  bool interactive() const override { return true; }

 private:
  // With `stopped`, Ctrl-C ends the read and sets it; without, it asks anew.
  std::optional<std::string> read(std::string_view prompt, bool remember, bool* stopped) {
    const std::string text(prompt);
    char* line = nullptr;
    if (stopped != nullptr) *stopped = false;
    for (;;) {
      if (interrupted_ != nullptr) *interrupted_ = 0;
      line = ::readline(text.c_str());
      if (line != nullptr || interrupted_ == nullptr || *interrupted_ == 0) break;
      // Ctrl-C: the line typed so far is dropped.
      static_cast<void>(::write(STDOUT_FILENO, "\n", 1));
      if (stopped != nullptr) {
        *stopped = true;
        return std::nullopt;
      }
    }
    if (line == nullptr) return std::nullopt;
    std::string result(line);
    std::free(line);
    if (remember && !result.empty()) add_history(result.c_str());
    return result;
  }

  volatile std::sig_atomic_t* interrupted_;
};

}  // namespace

std::unique_ptr<LineInput> editedLineInput(const char* programName, volatile std::sig_atomic_t* interrupted) {
  return std::make_unique<EditedLineInput>(programName, interrupted);
}

}  // namespace decmach::debugger
