// Reading the files of a test: only regular files are opened for their bytes
// (a FIFO or a device could block or never end), and none beyond a limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace decmach::tools {

// Whether anything (a file, a folder, a FIFO, a dangling symlink) has the name.
bool nameExists(const std::filesystem::path& path);
bool nameExists(const char* path);

// The bytes of a regular file of at most `limit` bytes (symlinks followed).
// Otherwise nothing, with `problem` saying why, naming the file by its last
// component: "input is not a regular file", "cannot read expected: ...",
// "input is larger than the limit of 67108864 bytes".
std::optional<std::string> readCaseFile(const std::filesystem::path& path, std::uint64_t limit,
                                        std::string& problem);

}  // namespace decmach::tools
