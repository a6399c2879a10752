#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "assembler/notes.h"

namespace decmach::tools {

namespace {

constexpr std::size_t kChunk = 65536;

// Finds the end line in a stream of chunks and keeps what follows it.
class EndLineScanner {
 public:
  explicit EndLineScanner(std::size_t limit) : limit_(limit) {}

  // False once nothing more is wanted.
  bool take(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (inNotes_) {
        if (notes_.size() == limit_) return false;
        notes_ += bytes[i];
        continue;
      }
      const char c = bytes[i];
      if (skippingLine_) {
        if (c == '\n') {
          skippingLine_ = false;
          if (sawEndLine_) inNotes_ = true;
        }
        continue;
      }
      // c is the first character of a line.
      sawEndLine_ = c == '*' && !firstLine_;
      firstLine_ = false;
      skippingLine_ = c != '\n';
      if (!skippingLine_ && sawEndLine_) inNotes_ = true;
    }
    return true;
  }

  // What was kept; when the limit cut it, only its whole lines, so that no
  // entry is read cut short.
  std::string& notes() {
    if (notes_.size() == limit_) notes_.erase(notes_.rfind('\n') == std::string::npos ? 0 : notes_.rfind('\n') + 1);
    return notes_;
  }

 private:
  std::size_t limit_;
  std::string notes_;
  bool firstLine_ = true;
  bool skippingLine_ = false;
  bool sawEndLine_ = false;
  bool inNotes_ = false;
};

}  // namespace

DebugInfo readNotesOfFile(const std::string& path, std::size_t limit) {
  // Not even opened unless it is a regular file: opening a FIFO would take
  // its writer's bytes from the reader that loads the program.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {};
  }
  EndLineScanner scanner(limit);
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!scanner.take(buffer.data(), static_cast<std::size_t>(n))) break;
  }
  ::close(fd);
  // readNotes looks for the end line itself: give it one.
  return readNotes("\n*\n" + scanner.notes());
}

}  // namespace decmach::tools
