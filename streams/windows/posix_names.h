// Windows (mingw-w64): the few POSIX names that the sources use for files,
// descriptors and signals, over the C runtime. The Windows build puts this
// before every source of ours (compile option -include), so the sources keep
// one spelling; what only works on POSIX systems has a Windows implementation
// of its own in process/ and streams/ (the console, the ending signals, the
// temporary file).
//
// The descriptors are the C runtime's, always in binary mode: the programs
// link the runtime's binmode.o (every open() is binary unless told
// otherwise), and the standard descriptors are set to it at start-up
// (occupyStandardDescriptors). File names are UTF-8: the programs' manifest
// makes UTF-8 the code page of every narrow call, the command line included.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __cplusplus
#include <climits>
#include <cstddef>

// Opening flags with no meaning for the C runtime: descriptors are not
// inherited by child processes (O_NOINHERIT), never controlling terminals,
// never non-blocking; symbolic links are not followed by these calls.
#define O_CLOEXEC _O_NOINHERIT
#define O_NONBLOCK 0
#define O_NOCTTY 0
#define O_NOFOLLOW 0

#define S_ISUID 0
#define S_ISGID 0
#define S_ISLNK(mode) 0

// The signals that only POSIX systems send. Handlers for them are accepted
// and never called; SIGINT (Ctrl-C, Ctrl-Break) and SIGTERM are the C
// runtime's.
#define SIGHUP 1
#define SIGPIPE 13
#define SIGALRM 14
#define SIGXFSZ 25

typedef unsigned long sigset_t;
struct sigaction {
  void (*sa_handler)(int);
  sigset_t sa_mask;
  int sa_flags;
};
#define SA_RESTART 0x1
#define SA_NODEFER 0x2
#define SA_RESETHAND 0x4
#define SIG_BLOCK 0
#define SIG_UNBLOCK 1
#define SIG_SETMASK 2

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"  // the function and its struct share the name, as on POSIX
extern "C" {
int sigaction(int sig, const struct sigaction* action, struct sigaction* old);
int sigprocmask(int how, const sigset_t* set, sigset_t* old);
}
#pragma GCC diagnostic pop
inline int sigemptyset(sigset_t* set) { return *set = 0, 0; }
inline int sigaddset(sigset_t* set, int sig) { return *set |= 1ul << (sig & 31), 0; }

// Windows has no symbolic links that these calls see, no owners to keep and
// only a read-only bit for a mode.
inline int lstat(const char* path, struct stat* info) { return stat(path, info); }
inline ssize_t readlink(const char*, char*, std::size_t) { return errno = EINVAL, -1; }
template <class User, class Group>
inline int fchown(int, User, Group) {
  return 0;
}
inline int fchmod(int, unsigned) { return 0; }
inline unsigned geteuid() { return 1; }
// With a buffer, it holds PATH_MAX bytes; without one, the name is allocated
// (free() releases it), as with POSIX realpath.
char* realpath(const char* path, char* resolved);

// Reads and writes with a size_t (or int) count, in pieces the C runtime's
// unsigned int takes.
inline ssize_t read(int fd, void* buffer, std::size_t size) {
  return ::_read(fd, buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}
inline ssize_t read(int fd, void* buffer, int size) { return ::_read(fd, buffer, static_cast<unsigned>(size)); }
inline ssize_t write(int fd, const void* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}
inline ssize_t write(int fd, const void* data, int size) { return ::_write(fd, data, static_cast<unsigned>(size)); }
#endif
