/*
 * Supplies lines from two kinds of source behind LineInput. PlainLineInput cuts them out of blocks
 * read from a descriptor; EditedLineInput asks through libedit and sends both its public reads to
 * one private loop. In both, an empty optional means that no line came; after readLineOrInterrupt,
 * the caller's flag tells Ctrl-C from the end of input.
 */
#include "debugger/terminal/line_input.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace decmach::debugger {

namespace {

class PlainLineInput : public LineInput {
 public:
  explicit PlainLineInput(int fd) : fd_(fd) {}

  std::optional<std::string> readLine(std::string_view, bool) override {
    std::string line;
    for (;;) {
      // Bytes left after a line feed stay in the buffer for the next call, so the descriptor is
      // read only once they are used up.
      if (next_ == end_) {
        if (ended_) break;
        const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          // Kept across calls: after the end or a failed read, the descriptor is not asked again.
          ended_ = true;
          break;
        }
        next_ = buffer_;
        end_ = buffer_ + got;
      }
      const char c = *next_++;
      if (c == '\n') return line;
      line.push_back(c);
    }
    // Input "a\n" gives "a" and then nothing, not an extra empty line.
    if (line.empty()) return std::nullopt;
    return line;  // a last line without its line feed
  }
  bool interactive() const override { return false; }

 private:
  int fd_;
  char buffer_[4096];
  const char* next_ = buffer_;
  const char* end_ = buffer_;
  bool ended_ = false;
};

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
      // Cleared before each prompt, so that an earlier Ctrl-C is not taken for a new one: a null
      // line with the flag still clear is the end of input.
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
    // The caller owns the malloc'ed line from readline, so it is copied and then freed.
    std::string result(line);
    std::free(line);
    if (remember && !result.empty()) add_history(result.c_str());
    return result;
  }

  volatile std::sig_atomic_t* interrupted_;
};

}  // namespace

std::unique_ptr<LineInput> plainLineInput(int fd) { return std::make_unique<PlainLineInput>(fd); }

std::unique_ptr<LineInput> editedLineInput(const char* programName, volatile std::sig_atomic_t* interrupted) {
  return std::make_unique<EditedLineInput>(programName, interrupted);
}

}  // namespace decmach::debugger
