#include "web/core/read_wait.h"

#include <cstddef>
#include <optional>

#include "streams/char_source.h"
#include "machine/opcode_table.h"
#include "streams/text_readers.h"

namespace decmach::web {

ReadKind readKindOf(Word word) {
  if (word / 1000 == static_cast<Word>(Opcode::ReadChar)) return ReadKind::Char;
  if (word / 1000 != static_cast<Word>(Opcode::Call)) return ReadKind::None;
  const Word operand = word % 1000;
  if (operand == static_cast<Word>(Service::ReadNumber)) return ReadKind::Number;
  if (operand == static_cast<Word>(Service::ReadString)) return ReadKind::String;
  return ReadKind::None;
}

namespace {

// The position after the white space from `i`.
std::size_t skipWhiteSpace(const PendingInput& in, std::size_t i) {
  while (i < in.size() && isWhiteSpace(static_cast<unsigned char>(in[i]))) ++i;
  return i;
}

// Where a line read from `i` leaves the input, or nothing when the pending
// bytes end first. A line holds at most kLineCapacity - 1 characters; after
// that many, the next character decides (a line feed is taken, anything else
// fails the source, which settles every later read too).
struct LineEnd {
  std::size_t next = 0;
  bool fails = false;
};
std::optional<LineEnd> lineFrom(const PendingInput& in, std::size_t i) {
  constexpr std::size_t kMost = kLineCapacity - 1;
  for (std::size_t taken = 0; taken < kMost; ++taken, ++i) {
    if (i == in.size()) return std::nullopt;
    if (in[i] == '\n') return LineEnd{i + 1, false};
  }
  if (i == in.size()) return std::nullopt;
  if (in[i] == '\n') return LineEnd{i + 1, false};
  return LineEnd{i, true};
}

}  // namespace

bool readIsSettled(ReadKind kind, const PendingInput& pending) {
  switch (kind) {
    case ReadKind::None:
      return true;
    case ReadKind::Char:
      return skipWhiteSpace(pending, 0) < pending.size();
    case ReadKind::Number: {
      std::size_t i = skipWhiteSpace(pending, 0);
      if (i < pending.size() && (pending[i] == '+' || pending[i] == '-')) ++i;
      if (i == pending.size()) return false;
      if (!isDigit(static_cast<unsigned char>(pending[i]))) return true;  // it fails
      while (i < pending.size() && isDigit(static_cast<unsigned char>(pending[i]))) ++i;
      return i < pending.size();  // the character after the digits ends the number
    }
    case ReadKind::String: {
      const std::optional<LineEnd> first = lineFrom(pending, 0);
      if (!first) return false;
      if (first->fails) return true;
      return lineFrom(pending, first->next).has_value();
    }
  }
  return true;
}

}  // namespace decmach::web
