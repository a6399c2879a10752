/*
 * Compares a program's output with the expected bytes as it arrives in pieces, and words the first
 * difference for a report. A write passes the limit first and then the comparison, which remembers
 * where the first mismatch lies and a short stretch of output from there on. The text before that
 * offset is taken from the expected bytes later, since both agree up to it. Counting matched lines
 * for partial credit is separate and needs both texts whole.
 */
#include "tools/test_runner/output_check.h"

#include <algorithm>
#include <vector>

#include "tools/test_runner/escape.h"

namespace decmach::tools {

namespace {

// `label` and the bytes from `start` to just past the context after `at`,
// quoted: `before` holds the bytes from `start` to `at`, `from` those from
// `at` on, and the whole text has `size` bytes.
std::string contextLine(std::string_view label, std::string_view before, std::string_view from,
                        std::uint64_t start, std::uint64_t at, std::uint64_t size) {
  std::string line = "  ";
  line += label;
  line += start > 0 ? "..." : "";
  line += '"';
  // With at = 30, start = 6 and size = 100, end is 55: the differing byte and 24 after it are
  // shown, with dots on both sides.
  const std::uint64_t end = std::min<std::uint64_t>(size, at + 1 + kContextBytes);
  line += escapeBytes(before);
  if (end > at) line += escapeBytes(from.substr(0, static_cast<std::size_t>(end - at)));
  line += '"';
  if (end < size) line += "...";
  if (at >= size) line += " (ends here)";
  return line + "\n";
}

}  // namespace

bool LimitedOutput::write(const char* data, std::size_t size) {
  if (tooLarge_) return true;
  // Subtracting cannot wrap because size_ stays at or below limit_, while size_ + size could. With
  // a limit of 10 and 8 bytes taken, a write of 5 passes on its first 2.
  if (size > limit_ - size_) {
    tooLarge_ = true;
    size = static_cast<std::size_t>(limit_ - size_);
  }
  // This must come before size_ grows: OutputCheck::take reads size() as the offset of the first
  // byte it is given.
  take({data, size});
  size_ += size;
  return true;
}

void OutputCheck::take(std::string_view bytes) {
  if (keepAll_) kept_.append(bytes);
  if (differs_) {
    const std::size_t room = kContextBytes + 1 - std::min(after_.size(), kContextBytes + 1);
    after_.append(bytes.substr(0, room));
    return;
  }
  const std::uint64_t offset = size();
  // Past the expected end this is empty, so the first extra byte is the mismatch. With "abc"
  // expected, writing "ab" and then "xd" gives at_ = 2 and after_ = "xd".
  const std::string_view rest =
      offset < expected_.size() ? expected_.substr(static_cast<std::size_t>(offset)) : std::string_view{};
  const std::size_t same = static_cast<std::size_t>(
      std::mismatch(bytes.begin(), bytes.end(), rest.begin(), rest.end()).first - bytes.begin());
  if (same == bytes.size()) return;
  differs_ = true;
  at_ = offset + same;
  after_.assign(bytes.substr(same, kContextBytes + 1));
}

std::string OutputCheck::difference() const {
  if (matches()) return "";
  // Neither a match nor a mismatch means the output is a proper prefix of the expected bytes, so
  // the difference lies at its end.
  if (!differs_) return describeDifference(expected_, size(), "", size());
  return describeDifference(expected_, at_, after_, size());
}

std::uint64_t OutputCheck::differsAt() const {
  if (matches()) return 0;
  return (differs_ ? at_ : std::min<std::uint64_t>(size(), expected_.size())) + 1;
}

namespace {

// The lines with their line ends: a last line without one is another line
// than the same with it.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

}  // namespace

LineMatch matchLines(std::string_view expected, std::string_view actual) {
  const std::vector<std::string_view> want = linesOf(expected), got = linesOf(actual);
  LineMatch m;
  m.total = std::max(want.size(), got.size());
  // Lines pair up by index, so one inserted line shifts those after it. "a\nb\n" against "a\nb"
  // matches 1 of 2, as the last line end is missing.
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i)
    if (want[i] == got[i]) ++m.matched;
  return m;
}

std::string describeDifference(std::string_view expected, std::string_view actual) {
  const auto at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
  return describeDifference(expected, at, actual.substr(at), actual.size());
}

std::string describeDifference(std::string_view expected, std::uint64_t at64, std::string_view actualFromAt,
                               std::uint64_t actualSize) {
  const auto at = static_cast<std::size_t>(at64);  // within the expected bytes or just past them
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (expected[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  std::string out;
  if (at64 == actualSize)
    out = "output ends at byte " + std::to_string(at + 1) + " of " + std::to_string(expected.size()) + " expected";
  else if (at == expected.size())
    out = "output goes on after the " + std::to_string(expected.size()) + " expected bytes";
  else
    out = "output differs at byte " + std::to_string(at + 1);
  out += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")\n";

  const std::size_t start = at > kContextBytes ? at - kContextBytes : 0;
  const std::string_view before = expected.substr(start, at - start);  // the same in both
  out += contextLine("expected: ", before, expected.substr(at), start, at, expected.size());
  out += contextLine("actual:   ", before, actualFromAt, start, at, actualSize);
  // A caret under the first differing byte.
  const std::size_t caret = 2 + 10 + (start > 0 ? 3 : 0) + 1 + escapeBytes(before).size();
  // The escaped length counts, not the raw one: a line feed before the difference takes two
  // columns as \n. Both labels are 10 characters wide, so one caret serves both lines.
  out += std::string(caret, ' ') + "^\n";
  return out;
}

}  // namespace decmach::tools
