/*
 * Builds the shell command and the link that bring a case back, each an empty string when it
 * cannot be offered. reproduceLine() quotes its paths with shellWord(), while shareLink() reads
 * the files themselves and packs their bytes with base64Url(). shareLink() appends its fragment to
 * the url as given, so playgroundUrlUsable() must have accepted that url beforehand.
 */
#include "tools/test_runner/reproduce.h"

#include "tools/test_runner/case_files.h"

namespace decmach::tools {

namespace fs = std::filesystem;

namespace {

// The largest program or input a share link carries.
constexpr std::uint64_t kMostLinkBytes = 64 * 1024;

std::string base64Url(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : bytes) {
    // Without the cast a negative char would be sign-extended over the bits still waiting in the
    // buffer.
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kDigits[(buffer >> bits) & 63];
    }
  }
  // Left-over bits are filled up with zeros and no '=' padding follows: "M" (77) gives 19 and then
  // 16, so "TQ".
  if (bits > 0) out += kDigits[(buffer << (6 - bits)) & 63];
  return out;
}

}  // namespace

std::string shellWord(std::string_view word) {
  bool safe = !word.empty();
  for (char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == '/' || c == '+' || c == ',' || c == ':' || c == '@' || c == '=';
    safe = safe && ok;
  }
  // An empty word has `safe` false, which keeps front() from being called on it; it comes out as
  // ''.
  if (safe && word.front() != '-' && word.front() != '=') return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string reproduceLine(const fs::path& program, const fs::path& input, const CaseRun& run) {
  if (program.empty()) return "";
  std::string line = "decmach-tools debug " + shellWord(program.string());
  if (!input.empty() && nameExists(input)) line += " --input " + shellWord(input.string());
  if (run.differsAt != 0) line += " --goto-output " + std::to_string(run.differsAt);
  return line;
}

std::string shareLink(std::string_view url, const fs::path& program, const fs::path& input) {
  if (program.extension() != ".s") return "";
  std::string problem;
  const auto source = readCaseFile(program, kMostLinkBytes, problem);
  if (!source) return "";
  std::string link = std::string(url) + "#src=" + base64Url(*source);
  if (!input.empty() && nameExists(input)) {
    const auto bytes = readCaseFile(input, kMostLinkBytes, problem);
    // An input that exists but cannot be read drops the whole link, as one without it would show a
    // different run.
    if (!bytes) return "";
    if (!bytes->empty()) link += "&in=" + base64Url(*bytes);
  }
  return link + "&end=1";
}

bool playgroundUrlUsable(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://") && !url.starts_with("file://")) return false;
  for (char c : url) {
    // Where char is signed, bytes from 128 up would be negative and refused as control characters
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u == 127 || c == '#' || c == '"' || c == '<' || c == '>' || c == '\\') return false;
  }
  return true;
}

}  // namespace decmach::tools
