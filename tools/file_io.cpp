/*
 * Replaces output files as a whole and tells whether two names mean one file. writeOutputFile
 * picks one of three ways: straight through for what is not a regular file, a temporary file
 * renamed over the target as the normal case, and rewriting in place when the folder refuses a new
 * file. Symlinks are resolved first, so that the rename replaces the file and not the link. The
 * helpers report failure through errno, which must be read before another call changes it.
 */
#include "tools/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "process/file_identity.h"
#include "streams/descriptor.h"
#include "process/temporary_file.h"

namespace decmach::tools {

namespace {

std::string reason() { return std::strerror(errno); }

// A write may take only part of the bytes, so the rest is offered again until none is left. An
// interrupted call is repeated.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno; EIO gives the caller a reason to report.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct Resolved {
  std::string path;          // the file a write reaches, symlinks followed
  bool throughProc = false;  // a hop went through /proc (/dev/stdout, /dev/fd/N)
};

// "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows the symlinks of `path` one hop at a time, keeping the last name.
std::optional<Resolved> resolve(const std::string& path, std::string& error) {
  Resolved r{path, false};
  // The bound ends a circle of links, which is then reported as ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    // Only the folder goes through realpath: it must exist, while the last name may be a file
    // still to be created.
    const std::unique_ptr<char, decltype(&::free)> dir(::realpath(directoryOf(r.path).c_str(), nullptr), &::free);
    if (!dir) {
      error = reason();
      return std::nullopt;
    }
    const std::string d = dir.get();
    if (d == "/proc" || d.starts_with("/proc/")) r.throughProc = true;
    const std::size_t slash = r.path.rfind('/');
    const std::string base = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
    r.path = (d == "/" ? "" : d) + "/" + base;
    struct stat info {};
    // A name that does not exist yet or is no symlink is the end of the chain.
    if (::lstat(r.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return r;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(r.path.c_str(), target.data(), target.size() - 1);
    if (n < 0) {
      error = reason();
      return std::nullopt;
    }
    const std::string link(target.data(), static_cast<std::size_t>(n));
    if (link.empty() || link[0] != '/') {
      if (r.throughProc) return r;  // "pipe:[123]": nothing more to follow
      // A relative link counts from the folder that holds it: /a/cur pointing to "v1/f" goes on as
      // /a/v1/f.
      r.path = d + "/" + link;
    } else {
      r.path = link;
    }
  }
  errno = ELOOP;
  error = reason();
  return std::nullopt;
}

bool writeStraightThrough(const std::string& path, std::string_view content, std::string& error) {
  OwnedDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0 || !writeAll(fd.get(), content) || !fd.close()) {
    error = reason();
    return false;
  }
  return true;
}

// For a folder that takes no new file: the new bytes over the old ones, and
// the old ones back when that fails.
bool rewriteInPlace(const std::string& path, std::string_view content, std::string& error) {
  OwnedDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  std::string old;
  if (fd.get() < 0) {
    error = reason();
    return false;
  }
  // The old bytes must be in memory before the first write, as they are the only copy to put back.
  if (!readToEnd(fd.get(), old, error, std::numeric_limits<std::uint64_t>::max())) return false;
  // Cuts the file after writing: 10 bytes over an old 30 would otherwise keep 20 old ones at the
  // end.
  const auto putAt0 = [&](std::string_view bytes) {
    return ::lseek(fd.get(), 0, SEEK_SET) == 0 && writeAll(fd.get(), bytes) &&
           ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0;
  };
  if (putAt0(content) && fd.close()) return true;
  // Taken before the old bytes go back, since those calls may change errno.
  error = reason();
  if (fd.get() >= 0) putAt0(old);
  return false;
}

}  // namespace

bool writeOutputFile(const std::string& path, std::string_view content, std::string& error) {
  if (path.empty()) {
    error = "empty file name";
    return false;
  }
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    error = "is a directory";
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) return writeStraightThrough(path, content, error);
  const auto resolved = resolve(path, error);
  if (!resolved) return false;
  if (resolved->throughProc) return writeStraightThrough(path, content, error);

  // Made in the target's own folder because a rename works only within one file system.
  TemporaryFile temporary(directoryOf(resolved->path));
  if (temporary.fd() < 0) {
    const bool folderRefuses = errno == EACCES || errno == EROFS || errno == EPERM;
    if (exists && folderRefuses && ::access(path.c_str(), W_OK) == 0)
      return rewriteInPlace(resolved->path, content, error);
    error = reason();
    return false;
  }
  mode_t mode = 0;
  if (exists) {
    // Keeps the permission bits only: 04755 becomes 0755.
    mode = info.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    // Keeps the owner where we may (as root); otherwise the file becomes ours.
    if (::fchown(temporary.fd(), info.st_uid, info.st_gid) != 0) errno = 0;
  } else {
    // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives a
    // new file 0644.
    const mode_t mask = static_cast<mode_t>(::umask(0));
    ::umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  // The rename comes last: until then the old file is untouched.
  if (::fchmod(temporary.fd(), mode) != 0 || !writeAll(temporary.fd(), content) ||
      !temporary.renameTo(resolved->path)) {
    error = reason();
    return false;
  }
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = fileIdentity(a);
  return first && first == fileIdentity(b);
}

}  // namespace decmach::tools
