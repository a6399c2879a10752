// Which file a path names, to tell two names of one folder apart from two
// folders (a walk that must not go round a symbolic link's loop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace decmach {

// The device (or volume) and the file's number on it; nothing when the path
// names no file.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace decmach
