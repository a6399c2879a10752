/*
 * Cuts a byte stream into messages by their Content-Length and builds the same form for sending.
 * The decoder keeps unread bytes in one buffer, and each call of next removes at most one unit
 * from its front, so callers repeat the call until it returns nothing and then feed more. An
 * oversized body is reported at once, and its bytes are dropped by later calls through the
 * skipping_ count.
 */
#include "servers/jsonrpc/framing.h"

#include <algorithm>

#include "streams/characters.h"

namespace decmach::servers {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The Content-Length of a header block (without its final empty line), or an
// error text.
std::optional<std::size_t> contentLength(std::string_view header, std::string& error) {
  // When the field is repeated, the last value wins, but a bad value in any of them fails the
  // block.
  std::optional<std::size_t> length;
  while (!header.empty()) {
    const std::size_t end = header.find("\r\n");
    const std::string_view line = header.substr(0, end);
    // The last line has no CR LF of its own, as the caller cut the block before it; the rest is
    // then taken whole.
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      error = "header line without a ':'";
      return std::nullopt;
    }
    if (!sameIgnoringCase(trimmed(line.substr(0, colon)), "Content-Length")) continue;
    const std::string_view value = trimmed(line.substr(colon + 1));
    // Twelve digits at most keep the sum below from overflowing a 64-bit size. Signs and inner
    // blanks are refused too.
    if (value.empty() || value.size() > 12 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      error = "Content-Length is not a number";
      return std::nullopt;
    }
    std::size_t n = 0;
    for (char c : value) n = n * 10 + static_cast<std::size_t>(c - '0');
    length = n;
  }
  if (!length) error = "header without Content-Length";
  return length;
}

}  // namespace

std::optional<Frame> FrameDecoder::next() {
  // Must run before the header search, or the body of a refused message would be read as headers.
  // With 100 bytes to skip and 60 held, all 60 go and 40 remain for the next call.
  if (skipping_ > 0) {
    const std::size_t n = std::min(skipping_, buffer_.size());
    buffer_.erase(0, n);
    skipping_ -= n;
    if (skipping_ > 0) return std::nullopt;
  }
  const std::size_t end = buffer_.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (buffer_.size() <= kMaxHeader) return std::nullopt;
    // No header is this long: drop what was held up to a possible start of the
    // empty line, so that the stream can recover at the next header.
    buffer_.erase(0, buffer_.size() - 3);
    return Frame{true, "", "header longer than " + std::to_string(kMaxHeader) + " bytes"};
  }
  std::string error;
  const std::optional<std::size_t> length = contentLength(std::string_view(buffer_).substr(0, end), error);
  if (!length) {
    buffer_.erase(0, end + 4);
    return Frame{true, "", error};
  }
  if (*length > kMaxBody) {
    buffer_.erase(0, end + 4);
    skipping_ = *length;
    return Frame{true, "", "message of " + std::to_string(*length) + " bytes is too large"};
  }
  // Nothing has been removed yet, so an incomplete message stays whole and its header is parsed
  // again on the next call.
  if (buffer_.size() - (end + 4) < *length) return std::nullopt;
  // For "Content-Length: 2", CR LF CR LF and "{}", `end` is 17, the body starts at 21 and 23 bytes
  // are removed.
  Frame frame{false, buffer_.substr(end + 4, *length), ""};
  buffer_.erase(0, end + 4 + *length);
  return frame;
}

std::string encodeFrame(std::string_view body) {
  // The length counts bytes, not characters, as the decoder does.
  std::string bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  bytes += body;
  return bytes;
}

}  // namespace decmach::servers
