// Line input on a terminal where the build has no line editing library: the
// prompt is written, then the line is read plainly (the console's own line
// editing is all there is). Ctrl-C reaches the debugger as the interrupt flag,
// not through this read.
#include <unistd.h>

#include "debugger/terminal/line_input.h"

namespace decmach::debugger {

namespace {

class PromptedLineInput : public LineInput {
 public:
  PromptedLineInput() : plain_(plainLineInput(STDIN_FILENO)) {}

  std::optional<std::string> readLine(std::string_view prompt, bool) override {
    writePrompt(prompt);
    std::optional<std::string> line = plain_->readLine(prompt, false);
    // A console's line ends in CR LF.
    if (line && !line->empty() && line->back() == '\r') line->pop_back();
    return line;
  }
  bool interactive() const override { return true; }

 private:
  static void writePrompt(std::string_view prompt) {
    std::size_t done = 0;
    while (done < prompt.size()) {
      const auto wrote = ::write(STDOUT_FILENO, prompt.data() + done, static_cast<unsigned>(prompt.size() - done));
      if (wrote <= 0) return;
      done += static_cast<std::size_t>(wrote);
    }
  }

  std::unique_ptr<LineInput> plain_;
};

}  // namespace

std::unique_ptr<LineInput> editedLineInput(const char*, volatile std::sig_atomic_t*) {
  return std::make_unique<PromptedLineInput>();
}

}  // namespace decmach::debugger
