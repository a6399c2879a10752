/*
 * Maps a source's lines to run counts by reading a JSON profile report from disk and keeping the
 * entries that refer to that source. A file URI is first turned into a path by pathOfUri, and
 * readLineCounts compares the report's entries with such a path. An unusable report gives an empty
 * map and a malformed entry is skipped, so a caller needs no separate failure case.
 */
#include "servers/lsp/execution_counts.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "servers/jsonrpc/message_fields.h"

namespace decmach::servers {

namespace {

// 16u << 20 is 16777216 bytes; a report of exactly that size is still read.
constexpr std::uintmax_t kLargestReport = 16u << 20;

// Returns -1 for a character that is no hex digit, which pathOfUri uses to tell a real escape from
// a stray percent sign.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string pathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return "";
  uri.remove_prefix(kScheme.size());
  if (!uri.starts_with('/')) return "";  // a host other than the local one
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // An escape is decoded when two hex digits follow: "%20" gives 2 * 16 + 0 = 32, a space. A
    // cut-off "%2" or a "%zz" is copied as it stands. The decoded byte is not examined again, so
    // "%2520" becomes "%20".
    if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
      path += static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

LineCounts readLineCounts(const std::string& reportFile, const std::string& baseDirectory,
                          const std::string& sourcePath) {
  namespace fs = std::filesystem;
  LineCounts counts;
  std::error_code error;
  fs::path reportPath = reportFile;
  if (reportPath.is_relative() && !baseDirectory.empty()) reportPath = fs::path(baseDirectory) / reportPath;
  // The error_code overloads keep a file that vanishes between the two calls from throwing; it
  // ends in an empty result instead.
  if (reportFile.empty() || sourcePath.empty() || !fs::is_regular_file(reportPath, error) ||
      fs::file_size(reportPath, error) > kLargestReport || error)
    return counts;
  std::ifstream in(reportPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Parsed with the messages' bound on nesting: nothing deep is copied below.
  std::string unreadable;
  // A text that does not parse becomes a null value, which the object test below turns away.
  const nlohmann::json report = parseMessage(text.str(), unreadable).value_or(nlohmann::json());
  if (!report.is_object() || !report.contains("lines") || !report["lines"].is_array()) return counts;
  const fs::path source = fs::weakly_canonical(sourcePath, error);
  for (const nlohmann::json& entry : report["lines"]) {
    if (!entry.is_object() || !entry.value("file", nlohmann::json()).is_string()) continue;
    const nlohmann::json line = entry.value("line", nlohmann::json());
    const nlohmann::json count = entry.value("count", nlohmann::json());
    // The report's lines count from 1. Zero is refused because the subtraction below would wrap
    // around to a huge line.
    if (!line.is_number_unsigned() || line.get<std::uint64_t>() == 0 || !count.is_number_unsigned()) continue;
    fs::path file = entry["file"].get<std::string>();
    // A bare name (profile names a source by its file name) is the source of
    // that name; a path is resolved.
    const bool bare = !file.has_parent_path();
    if (file.is_relative()) file = fs::path(baseDirectory) / file;
    if (bare ? fs::path(sourcePath).filename() != file.filename() : fs::weakly_canonical(file, error) != source)
      continue;
    counts[static_cast<std::size_t>(line.get<std::uint64_t>() - 1)] += count.get<std::uint64_t>();
  }
  return counts;
}

}  // namespace decmach::servers
