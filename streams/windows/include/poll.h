// Windows: poll() for the one use the sources make of it, waiting until a
// descriptor of the C runtime can be read or written (a pipe, a console, a
// file). Descriptors are never non-blocking there, so a write is always
// ready; a read waits for data in a pipe or input at a console.
#pragma once

struct pollfd {
  int fd;
  short events;
  short revents;
};
#define POLLIN 0x1
#define POLLOUT 0x4
#define POLLERR 0x8
#define POLLHUP 0x10
#define POLLNVAL 0x20

extern "C" int poll(struct pollfd* fds, unsigned long count, int timeoutMs);
