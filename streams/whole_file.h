// Reading a whole file, within a limit: the one reader of program texts,
// sources and input files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace decmach {

// The most that is read of one file. A file without end (/dev/zero) stops
// there instead of filling memory.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{64} << 20;

// The file's bytes, or nothing with `error` set to the reason (a file of more
// than `limit` bytes, or a directory, is one).
std::optional<std::string> readWholeFile(const std::string& path, std::string& error,
                                         std::uint64_t limit = kWholeFileLimit);

// Appends what `fd` holds to its end to `content`; false with `error` set
// when a read fails or more than `limit` bytes have come.
bool readToEnd(int fd, std::string& content, std::string& error, std::uint64_t limit = kWholeFileLimit);

}  // namespace decmach
