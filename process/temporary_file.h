// A temporary file that the ending signals clean up: while it lives, SIGINT,
// SIGTERM and SIGHUP first remove it, then end the process as they would
// have. One at a time in a process, as the handler knows one name: a second
// one in another thread waits until the first is gone (never make two in one
// thread at once).
#pragma once

#include <mutex>
#include <string>

namespace decmach {

class TemporaryFile {
 public:
  // Creates the file in `directory` with a short name of its own (so that a
  // long target name never makes it too long) and mode 0600.
  explicit TemporaryFile(const std::string& directory);
  ~TemporaryFile();  // removes the file unless it was renamed
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }  // -1 when it could not be created (errno tells why)
  const std::string& path() const { return path_; }

  // Closes the descriptor (a failed close is a failed write) and renames the
  // file to `target`; false with errno set on failure.
  bool renameTo(const std::string& target);

 private:
  std::unique_lock<std::mutex> turn_;
  std::string path_;
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace decmach
