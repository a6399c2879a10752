/*
 * Reads a file into memory block by block and gives up with a reason once a byte limit is passed.
 * Opening by path first turns away directories and regular files already too large, then hands the
 * descriptor to the read loop. The loop counts for itself, because a pipe, a device or a growing
 * file has no dependable size beforehand.
 */
#include "streams/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "streams/descriptor.h"

namespace decmach {

namespace {

std::string tooLargeText(std::uint64_t limit) {
  // Whole mebibytes are shown as such: 67108864 gives 64 MiB, 1000 gives 1000 bytes.
  return "larger than " +
         (limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes");
}

}  // namespace

bool readToEnd(int fd, std::string& content, std::string& error, std::uint64_t limit) {
  std::vector<char> buffer(65536);  // on the heap: the tools run on small stacks too
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    content.append(buffer.data(), static_cast<std::size_t>(n));
    // Tested after the append, so bytes already in content count too, and a refused read leaves
    // content past the limit by at most one buffer. Exactly limit bytes pass.
    if (content.size() > limit) {
      error = tooLargeText(limit);
      return false;
    }
  }
}

std::optional<std::string> readWholeFile(const std::string& path, std::string& error, std::uint64_t limit) {
  OwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "is a directory";
    return std::nullopt;
  }
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
    error = tooLargeText(limit);
    return std::nullopt;
  }
  std::string content;
  // Only saves regrowing the string; the loop still reads to the real end.
  if (S_ISREG(info.st_mode) && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  if (!readToEnd(fd.get(), content, error, limit)) return std::nullopt;
  return content;
}

}  // namespace decmach
