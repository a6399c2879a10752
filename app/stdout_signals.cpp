#include "app/stdout_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace decmach {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one buffer of the process, for the handler.
OutputBuffer* pendingOutput = nullptr;

sigset_t endingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

// A flush runs with the ending signals held, so the handler never sees a
// buffer that is half written out.
class HoldEndingSignals : public FlushGuard {
 public:
  void enter() override {
    const sigset_t set = endingSignalSet();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  void leave() override { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_{};
};

HoldEndingSignals holdDuringFlush;

extern "C" void writePendingAndEnd(int sig) {
  const int savedErrno = errno;
  if (pendingOutput != nullptr) {
    const auto text = pendingOutput->pending();
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  errno = savedErrno;
  // The handler was installed to run once: raising again now ends the process
  // the way the signal would have, as soon as the handler returns.
  ::raise(sig);
}

}  // namespace

void deliverOutputOnSignals(OutputBuffer& out) {
  pendingOutput = &out;
  out.setFlushGuard(&holdDuringFlush);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction ending {};
  ending.sa_handler = writePendingAndEnd;
  ending.sa_mask = endingSignalSet();
  ending.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int sig : kEndingSignals) {
    // A signal that the parent chose to ignore stays ignored.
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(sig, &ending, nullptr);
  }
}

}  // namespace decmach
