#include "process/stdout_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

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

// Set while a flush hands the buffer to the descriptor. A signal that comes
// then is left to the flush, which raises it again once it is done: the
// handler never writes bytes that the flush is writing too, and a flush costs
// no system call of its own.
volatile std::sig_atomic_t flushing = 0;
volatile std::sig_atomic_t deferredSignal = 0;

class DeferEndingSignals : public FlushGuard {
 public:
  void enter() override {
    flushing = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  void leave() override {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    flushing = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (deferredSignal != 0) ::raise(deferredSignal);
  }
};

DeferEndingSignals deferDuringFlush;

extern "C" void writePendingAndEnd(int sig) {
  if (flushing != 0) {
    deferredSignal = sig;
    return;
  }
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
  out.setFlushGuard(&deferDuringFlush);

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
