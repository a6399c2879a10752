#include "loader/source_hint.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace decmach {

namespace {

constexpr bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

bool looksLikeAssemblerSource(std::string_view start) {
  // Source is text: no control characters but the blanks of a line.
  for (const char c : start) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) return false;
  }
  // A UTF-8 byte order mark, as some editors write it.
  if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
  bool comments = false;
  while (!start.empty()) {
    const std::size_t end = start.find('\n');
    std::string_view line = start.substr(0, end);
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos) {
      if (line[first] != ';') return isNameStart(line[first]);
      comments = true;
    }
    if (end == std::string_view::npos) break;
    start.remove_prefix(end + 1);
  }
  return comments;
}

bool fileLooksLikeAssemblerSource(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // A beginning is enough; the last line may be cut, which does no harm.
  std::array<char, 4096> start{};
  const ssize_t n = ::read(fd, start.data(), start.size());
  ::close(fd);
  return n > 0 && looksLikeAssemblerSource({start.data(), static_cast<std::size_t>(n)});
}

std::string assembleFirstHint(std::string_view who, const std::string& name) {
  if (!fileLooksLikeAssemblerSource(name)) return {};
  return std::string(who) + ": " + name +
         " looks like assembler source, not a program text; assemble it first: decmach-tools asm " + name +
         " -o PROGRAM.txt\n";
}

}  // namespace decmach
