// Windows: the implementations behind posix_names.h and poll.h.
#include <windows.h>

#include <poll.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

namespace {

// The handlers that sigaction installed, called from the C runtime's own
// handler, which it resets before each call: it is set again first, unless
// the handler asked to be reset.
struct Installed {
  void (*handler)(int) = SIG_DFL;
  int flags = 0;
};
Installed installed[NSIG];

extern "C" void dispatch(int sig) {
  const Installed chosen = installed[sig];
  if ((chosen.flags & SA_RESETHAND) == 0) std::signal(sig, dispatch);
  else installed[sig] = Installed{};
  if (chosen.handler != SIG_DFL && chosen.handler != SIG_IGN) chosen.handler(sig);
}

bool runtimeSignal(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGBREAK || sig == SIGABRT; }

}  // namespace

extern "C" int sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
  if (sig <= 0 || sig >= NSIG) return errno = EINVAL, -1;
  if (old != nullptr) *old = {installed[sig].handler, 0, installed[sig].flags};
  if (action == nullptr) return 0;
  installed[sig] = Installed{action->sa_handler, action->sa_flags};
  if (!runtimeSignal(sig)) return 0;
  const bool plain = action->sa_handler == SIG_DFL || action->sa_handler == SIG_IGN;
  std::signal(sig, plain ? action->sa_handler : dispatch);
  return 0;
}

extern "C" int sigprocmask(int, const sigset_t*, sigset_t* old) {
  if (old != nullptr) *old = 0;
  return 0;
}

char* realpath(const char* path, char* resolved) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return nullptr;
  }
  char* full = _fullpath(resolved, path, PATH_MAX);
  if (full == nullptr) errno = ENAMETOOLONG;
  return full;
}

extern "C" int poll(struct pollfd* fds, unsigned long count, int timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    int ready = 0;
    for (unsigned long i = 0; i < count; ++i) {
      pollfd& p = fds[i];
      p.revents = 0;
      const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(p.fd));
      if (h == INVALID_HANDLE_VALUE) {
        p.revents = POLLNVAL;
      } else if ((p.events & POLLOUT) != 0) {
        p.revents = POLLOUT;
      } else if ((p.events & POLLIN) != 0) {
        switch (GetFileType(h)) {
          case FILE_TYPE_PIPE: {
            DWORD available = 0;
            // A writer that is gone is the end of the input, which a read
            // reports at once; any other failure to look counts as no data.
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
              if (GetLastError() == ERROR_BROKEN_PIPE) p.revents = POLLHUP;
            } else if (available > 0) {
              p.revents = POLLIN;
            }
            break;
          }
          case FILE_TYPE_CHAR:
            if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) p.revents = POLLIN;
            break;
          default:
            p.revents = POLLIN;
        }
      }
      if (p.revents != 0) ++ready;
    }
    if (ready > 0 || timeoutMs == 0) return ready;
    if (timeoutMs > 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs)) return 0;
    Sleep(5);
  }
}
