// Whole-file reads and writes for the tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace decmach::tools {

// The file's bytes, or nothing with `error` set to the reason.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error);

// Replaces the file's content in one step: the bytes go to a temporary file
// beside it, which is then renamed over it. A failure leaves the file as it was.
bool replaceFile(const std::string& path, std::string_view content, std::string& error);

}  // namespace decmach::tools
