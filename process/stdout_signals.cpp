#include "process/stdout_signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace decmach {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler needs: the one buffer of the process, and what it was told
// to do. A signal handler has nowhere else to find them.
OutputBuffer* pendingOutput = nullptr;
volatile std::sig_atomic_t handlerEnds = 1;  // 0: the front end ends at a safe point

// Set while a flush hands the buffer to the descriptor. A signal that comes
// then is left to the flush, which ends the process once it is done: the
// handler never writes bytes that the flush is writing too, and a flush costs
// no system call of its own.
volatile std::sig_atomic_t flushing = 0;
// The first ending signal; from then on the ending signals are back at their
// default action, so a second one ends the process at once.
volatile std::sig_atomic_t endingSignal = 0;
volatile std::sig_atomic_t deadlinesPassed = 0;

void setAction(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

[[noreturn]] void endNow(int sig) {
  setAction(sig, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the default action of an ending signal ends
}

// Writes what the buffer holds to standard output. A write that blocks is cut
// short by the deadline's alarm.
void writePending() {
  if (pendingOutput == nullptr) return;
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
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else {
      break;
    }
  }
}

// The deadline: whatever still blocks the ending, the process ends now. A
// front end that ends by itself gets one more second to write the output's
// pending bytes from here.
extern "C" void endAtDeadline(int) {
  const int sig = endingSignal;
  const bool first = deadlinesPassed == 0;
  deadlinesPassed = 1;
  if (handlerEnds != 0 || flushing != 0 || !first) endNow(sig);
  ::alarm(1);
  writePending();
  endNow(sig);
}

extern "C" void onEndingSignal(int sig) {
  if (endingSignal != 0) endNow(sig);
  endingSignal = sig;
  for (int s : kEndingSignals) setAction(s, SIG_DFL, 0);
  setAction(SIGALRM, endAtDeadline, SA_NODEFER);
  ::alarm(kEndingDeadlineSeconds);
  if (handlerEnds == 0 || flushing != 0) return;
  const int savedErrno = errno;
  writePending();
  errno = savedErrno;
  endNow(sig);
}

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
    if (handlerEnds != 0 && endingSignal != 0) endNow(endingSignal);
  }
};

DeferEndingSignals deferDuringFlush;

void install(OutputBuffer& out, bool handlerEndsTheProcess) {
  pendingOutput = &out;
  handlerEnds = handlerEndsTheProcess ? 1 : 0;
  out.setFlushGuard(&deferDuringFlush);

  // A failed write is reported to the buffer: neither a closed pipe nor a
  // file-size limit ends the process.
  setAction(SIGPIPE, SIG_IGN, 0);
  setAction(SIGXFSZ, SIG_IGN, 0);

  // No mask and no restart: a second ending signal is never held back, and
  // a read that the signal interrupts comes back to the front end.
  for (int sig : kEndingSignals) {
    // A signal that the parent chose to ignore stays ignored.
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) setAction(sig, onEndingSignal, SA_NODEFER);
  }
}

}  // namespace

void deliverOutputOnSignals(OutputBuffer& out) { install(out, true); }

void noteEndingSignals(OutputBuffer& out) { install(out, false); }

int endingSignalReceived() { return endingSignal; }

void endBySignal(int sig) { endNow(sig); }

}  // namespace decmach
