/*
 * Moves bytes between POSIX descriptors and callers' buffers. An interrupted call is tried again
 * and a descriptor that isn't ready is waited for in poll, so callers see data, end of input or
 * failure.
 */
#include "streams/fd_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace decmach {

namespace {

// A descriptor opened non-blocking by whoever started us: wait until it is ready.
void awaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::size_t FdReader::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd_, POLLIN, 0};
      // An interrupted poll falls through to the callback like an interrupted read; otherwise read
      // is tried again and tells the outcome.
      if (::poll(&p, 1, -1) >= 0 || errno != EINTR) continue;
    } else if (errno != EINTR) {
      failed_ = true;
      return 0;
    }
    if (onInterrupted_) onInterrupted_();
  }
}

bool FdWriter::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    // Both were moved past the bytes already written, so a retry repeats none.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      awaitReady(fd_, POLLOUT);
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace decmach
