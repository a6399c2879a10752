// Whole-file reads and writes for the tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "streams/whole_file.h"

namespace decmach::tools {

// Whole files are read by the streams' one reader, within its limit.
using decmach::kWholeFileLimit;
using decmach::readWholeFile;

// Writes `content` as the whole of the output file `path`, never leaving it
// half-written:
// - a regular file (through any symlinks, which stay) or a new one: the bytes
//   go to a temporary file beside it, renamed over it when complete; it keeps
//   the old file's mode, without setuid and setgid. When the folder cannot
//   take a temporary file, the file is rewritten in place and its old bytes are
//   put back if that fails.
// - anything else (a device, a FIFO, /dev/stdout): written straight through.
bool writeOutputFile(const std::string& path, std::string_view content, std::string& error);

// True when both names exist and are the same file (device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace decmach::tools
