/*
 * Identifies files through stat, which follows symbolic links, so a link and its target compare
 * equal.
 */
#include "process/file_identity.h"

#include <sys/stat.h>

namespace decmach {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace decmach
