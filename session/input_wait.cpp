#include "session/input_wait.h"

#include <cstddef>
#include <cstring>

#include "machine/decode.h"
#include "streams/char_source.h"
#include "streams/text_readers.h"

namespace decmach {

ConsoleRead consoleReadOf(Word word) { return consoleReadOf(decodeWord(word).handler); }

namespace {

bool charIsThere(std::string_view unread) {
  for (const char c : unread)
    if (!isWhiteSpace(static_cast<unsigned char>(c))) return true;
  return false;
}

bool numberIsThere(std::string_view unread) {
  const std::size_t n = unread.size();
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(unread[i]); };
  std::size_t i = 0;
  while (i < n && isWhiteSpace(at(i))) ++i;
  if (i == n) return false;
  if (at(i) == '+' || at(i) == '-') {
    if (++i == n) return false;
  }
  if (!isDigit(at(i))) return true;  // the read fails here
  while (i < n && isDigit(at(i))) ++i;
  return i < n;
}

// How the line that starts at `from` is read: up to a line feed among the
// first kLineCapacity - 1 characters, or that many and one more character
// (a line feed, taken, or anything else, which fails the source).
enum class LineScan { Missing, Read, Failed };

LineScan scanLine(std::string_view unread, std::size_t& from) {
  constexpr std::size_t kMost = kLineCapacity - 1;
  const std::string_view rest = unread.substr(from);
  const std::size_t scan = rest.size() < kMost ? rest.size() : kMost;
  // An empty view may have no data pointer at all: memchr must not see it.
  if (const void* feed = scan == 0 ? nullptr : std::memchr(rest.data(), '\n', scan)) {
    from += static_cast<std::size_t>(static_cast<const char*>(feed) - rest.data()) + 1;
    return LineScan::Read;
  }
  if (rest.size() <= kMost) return LineScan::Missing;
  if (rest[kMost] != '\n') return LineScan::Failed;
  from += kMost + 1;
  return LineScan::Read;
}

bool linesAreThere(std::string_view unread) {
  std::size_t from = 0;
  switch (scanLine(unread, from)) {
    case LineScan::Missing: return false;
    case LineScan::Failed: return true;
    case LineScan::Read: break;
  }
  return scanLine(unread, from) != LineScan::Missing;
}

}  // namespace

bool readIsComplete(ConsoleRead read, std::string_view unread) {
  switch (read) {
    case ConsoleRead::None: return true;
    case ConsoleRead::Char: return charIsThere(unread);
    case ConsoleRead::Number: return numberIsThere(unread);
    case ConsoleRead::String: return linesAreThere(unread);
  }
  return true;
}

}  // namespace decmach
