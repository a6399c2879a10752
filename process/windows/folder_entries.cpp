// Windows: the library's listing (its entries carry their kind).
#include <filesystem>
#include <system_error>

#include "process/folder_entries.h"

namespace decmach {

// Entries are appended, so the caller's earlier ones stay, as do those read before a failure.
bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& problem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code for the kind: an entry whose kind can't be told is listed as no folder
    // instead of ending the loop.
    std::error_code kind;
    const bool folder = it->is_directory(kind);
    entries.push_back({it->path().filename().string(), folder && !kind});
  }
  if (ec) {
    problem = ec.message();
    return false;
  }
  return true;
}

}  // namespace decmach
