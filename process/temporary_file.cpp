#include "process/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace decmach {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::string_view kPrefix = ".decmach-";
constexpr std::size_t kSuffixLength = 6;  // as mkostemp's XXXXXX

// Whose turn it is to have the one temporary file.
std::mutex oneAtATime;

// The name the handler removes; armed while a temporary file exists.
char pathForHandler[PATH_MAX + 1];
volatile std::sig_atomic_t armed = 0;
struct sigaction previous[3];

extern "C" void removeAndEnd(int sig) {
  const int savedErrno = errno;
  if (armed != 0) ::unlink(pathForHandler);
  errno = savedErrno;
  // Installed to run once: raising again ends the process as the signal would.
  ::raise(sig);
}

// Blocks the ending signals for the life of the object.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~EndingSignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

void installHandlers() {
  struct sigaction ending {};
  ending.sa_handler = removeAndEnd;
  sigemptyset(&ending.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&ending.sa_mask, sig);
  ending.sa_flags = static_cast<int>(SA_RESETHAND);
  for (std::size_t i = 0; i < 3; ++i) {
    sigaction(kEndingSignals[i], nullptr, &previous[i]);
    // A signal that the parent chose to ignore stays ignored.
    if (previous[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &ending, nullptr);
  }
}

void restoreHandlers() {
  for (std::size_t i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &previous[i], nullptr);
}

bool isOurName(std::string_view name) {
  if (name.size() != kPrefix.size() + kSuffixLength || !name.starts_with(kPrefix)) return false;
  for (char c : name.substr(kPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// A name of the pattern, different on each attempt.
std::string candidateName(const std::string& directory, unsigned attempt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                       (static_cast<std::uint64_t>(::getpid()) << 17) ^ (std::uint64_t{attempt} * 0x9E3779B97F4A7C15u);
  std::string name = directory + "/" + std::string(kPrefix);
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    name += kDigits[bits % 62];
    bits /= 62;
  }
  return name;
}

// "/proc/self/fd/N": the way to give an unnamed file a name without
// privileges.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

TemporaryFile::TemporaryFile(const std::string& directory, bool unnamed)
    : turn_(oneAtATime), directory_(directory) {
  std::string pattern = directory + "/" + std::string(kPrefix) + "XXXXXX";
  if (pattern.size() > PATH_MAX) {
    errno = ENAMETOOLONG;
    return;
  }
#ifdef O_TMPFILE
  if (unnamed) {
    // Only when the name can be given later through /proc.
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::access(descriptorPath(fd_).c_str(), F_OK) == 0) {
      ::flock(fd_, LOCK_EX | LOCK_NB);  // its name, once given, is held too
      return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
#else
  (void)unnamed;
#endif
  // A named file: first those that killed processes left here.
  removeStale(directory);
  const EndingSignalsBlocked blocked;
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  // Held while it lives: the lock tells a live file from a stale one.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  path_ = pattern;
  std::memcpy(pathForHandler, path_.c_str(), path_.size() + 1);
  armed = 1;
  installHandlers();
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (path_.empty()) return;
  const EndingSignalsBlocked blocked;
  if (!done_) ::unlink(path_.c_str());
  armed = 0;
  restoreHandlers();
}

bool TemporaryFile::renameTo(const std::string& target) {
  if (path_.empty()) return linkAndRename(target);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return false;
  const EndingSignalsBlocked blocked;
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  done_ = true;
  armed = 0;
  return true;
}

// The unnamed file gets a name of the pattern (a link cannot replace a
// file), which then replaces the target. The ending signals wait meanwhile.
bool TemporaryFile::linkAndRename(const std::string& target) {
  const int fd = fd_;
  fd_ = -1;
  if (fd < 0) {
    errno = EBADF;
    return false;
  }
  const EndingSignalsBlocked blocked;
  std::string name;
  for (unsigned attempt = 0;; ++attempt) {
    name = candidateName(directory_, attempt);
    if (::linkat(AT_FDCWD, descriptorPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    if (errno != EEXIST || attempt == 100) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
  }
  if (::close(fd) != 0 || ::rename(name.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    ::unlink(name.c_str());
    errno = saved;
    return false;
  }
  done_ = true;
  return true;
}

std::size_t TemporaryFile::removeStale(const std::string& directory, long minimumAgeSeconds) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return 0;
  const time_t now = ::time(nullptr);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isOurName(entry->d_name)) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat named {};
    // Only regular files of this user's, left long enough ago that their
    // maker has had its lock for a while.
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid() ||
        now - named.st_mtime < minimumAgeSeconds)
      continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // A lock nobody holds: the process that made it is gone.
    if (::fstat(fd, &opened) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace decmach
