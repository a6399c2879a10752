#include "process/folder_entries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace decmach {

bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& problem) {
  // Closed also when a name cannot be kept (no memory left).
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
  if (folder == nullptr) {
    problem = std::strerror(errno);
    return false;
  }
  const std::string under = path.ends_with('/') ? path : path + "/";
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    FolderEntry e{name, entry->d_type == DT_DIR};
    // Symbolic links, and file systems that do not give the kind, are looked up.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      e.folder = ::stat((under + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back(std::move(e));
  }
  if (errno != 0) {
    problem = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace decmach
