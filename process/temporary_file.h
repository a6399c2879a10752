// A temporary file that nothing can leave half-written beside its target.
// Where the system allows it, the file has no name until it is complete
// (O_TMPFILE): a process ended by any signal, SIGKILL too, leaves nothing.
// Elsewhere it has a name of the pattern .decmach-XXXXXX that the ending
// signals remove: while it lives, SIGINT, SIGTERM and SIGHUP first remove it,
// then end the process as they would have. Such a named file is locked while
// its process holds it, so one left by a process that was killed is found
// and removed by the next one made in that folder. One at a time in a
// process, as the handler knows one name: a second one in another thread
// waits until the first is gone (never make two in one thread at once).
#pragma once

#include <mutex>
#include <string>

namespace decmach {

class TemporaryFile {
 public:
  // Creates the file in `directory`, mode 0600: unnamed where the system
  // allows it (and `unnamed` is true), else with a short name of its own (so
  // that a long target name never makes it too long).
  explicit TemporaryFile(const std::string& directory, bool unnamed = true);
  ~TemporaryFile();  // removes the file unless it was renamed
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }  // -1 when it could not be created (errno tells why)
  // The file's name; empty while it has none.
  const std::string& path() const { return path_; }

  // Closes the descriptor (a failed close is a failed write) and renames the
  // file to `target` (an unnamed one gets a name, then that name is renamed);
  // false with errno set on failure.
  bool renameTo(const std::string& target);

  // Removes the files of the named pattern in `directory` that no process
  // holds and that are older than `minimumAgeSeconds`: those of processes
  // that were killed. Returns how many went.
  static std::size_t removeStale(const std::string& directory, long minimumAgeSeconds = 10);

 private:
  bool linkAndRename(const std::string& target);

  std::unique_lock<std::mutex> turn_;
  std::string directory_;
  std::string path_;
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace decmach
