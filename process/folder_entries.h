// The entries of a folder with the kind the listing gives them: a folder or
// not, found without looking each up wherever the file system says.
#pragma once

#include <string>
#include <vector>

namespace decmach {

struct FolderEntry {
  std::string name;
  bool folder = false;  // a folder, or a symbolic link to one
};

// Every entry but "." and "..", in the order the system lists them; false
// with `problem` set (the system's reason) when the folder cannot be read.
bool listFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& problem);

}  // namespace decmach
