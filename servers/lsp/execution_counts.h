// How often each line of a source ran, from the JSON report that
// `decmach-tools profile --format json --output FILE` writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace decmach::servers {

// 0-based line -> the times its statement ran.
using LineCounts = std::map<std::size_t, std::uint64_t>;

// The counts of the lines of `sourcePath` in the report `reportFile`; the
// report's path and the paths in it are relative to `baseDirectory` unless
// absolute, and a bare file name in it is the source of that name. Empty when the
// report is missing, unreadable, too large or not such a report.
LineCounts readLineCounts(const std::string& reportFile, const std::string& baseDirectory,
                          const std::string& sourcePath);

// The path of a file: URI ("file:///a%20b.s" is "/a b.s"); empty for others.
std::string pathOfUri(std::string_view uri);

}  // namespace decmach::servers
