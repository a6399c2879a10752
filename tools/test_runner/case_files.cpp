#include "tools/test_runner/case_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace decmach::tools {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

bool nameExists(const std::filesystem::path& path) { return nameExists(path.string().c_str()); }

bool nameExists(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0;
}

std::optional<std::string> readCaseFile(const std::filesystem::path& path, std::uint64_t limit,
                                        std::string& problem) {
  const std::string name = path.filename().string();
  // Non-blocking, so that opening a FIFO returns at once; the check below
  // then refuses it before anything is read.
  Descriptor file(::open(path.string().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) {
    problem = "cannot read " + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = name + " is not a regular file";
    return std::nullopt;
  }
  const std::string tooLarge = name + " is larger than the limit of " + std::to_string(limit) + " bytes";
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    problem = tooLarge;
    return std::nullopt;
  }
  // The size can change while the file is read: the limit holds whatever it says.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kChunk);
    const ssize_t n = ::read(file.fd, bytes.data() + used, kChunk);
    if (n < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    if (n < 0) {
      problem = "cannot read " + name + ": " + std::strerror(errno);
      return std::nullopt;
    }
    bytes.resize(used + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (bytes.size() > limit) {
      problem = tooLarge;
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace decmach::tools
