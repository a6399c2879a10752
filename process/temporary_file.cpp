#include "process/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace decmach {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

}  // namespace

TemporaryFile::TemporaryFile(const std::string& directory) : turn_(oneAtATime) {
  std::string pattern = directory + "/.decmach-XXXXXX";
  if (pattern.size() > PATH_MAX) {
    errno = ENAMETOOLONG;
    return;
  }
  const EndingSignalsBlocked blocked;
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return;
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
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return false;
  const EndingSignalsBlocked blocked;
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  done_ = true;
  armed = 0;
  return true;
}

}  // namespace decmach
