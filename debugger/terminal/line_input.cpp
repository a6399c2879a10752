/*
 * Reads lines from a descriptor through a buffer, asking for more bytes only when the buffer is
 * used up. Bytes after a line feed wait there for the next call.
 */
#include "debugger/terminal/line_input.h"

#include <unistd.h>

#include <cerrno>

namespace decmach::debugger {

namespace {

class PlainLineInput : public LineInput {
 public:
  explicit PlainLineInput(int fd) : fd_(fd) {}

  std::optional<std::string> readLine(std::string_view, bool) override {
    std::string line;
    for (;;) {
      if (next_ == end_) {
        if (ended_) break;
        const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        // A signal broke off the read; that is not the end of input.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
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
    // Only the end gets here: an empty line before it has already returned as an empty string.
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

}  // namespace

std::unique_ptr<LineInput> plainLineInput(int fd) { return std::make_unique<PlainLineInput>(fd); }

}  // namespace decmach::debugger
