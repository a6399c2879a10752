// The base protocol that both servers speak: each message is a header block
// ("Content-Length: N", other fields ignored, each line ending in CR LF, then
// an empty line) followed by exactly N bytes of JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace decmach::servers {

// One unit taken from the byte stream: a message body, or a header block that
// could not be understood (its bytes are dropped and decoding goes on after
// it, so one bad message never stalls the ones behind it).
struct Frame {
  bool malformed = false;
  std::string body;   // the JSON text when not malformed
  std::string error;  // what was wrong when malformed
};

// Splits a byte stream into frames. Bytes may be fed in pieces of any size.
class FrameDecoder {
 public:
  // The largest body accepted; a larger Content-Length is a malformed frame
  // whose body is skipped without being kept.
  static constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
  // The longest header block accepted before its empty line.
  static constexpr std::size_t kMaxHeader = 8 * 1024;

  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete frame, or nothing when more bytes are needed.
  std::optional<Frame> next();
  // True when bytes of an incomplete frame are held (at the end of input,
  // they are a truncated message).
  bool holdsPartialFrame() const { return !buffer_.empty() || skipping_ > 0; }

 private:
  std::string buffer_;
  std::size_t skipping_ = 0;  // body bytes of an oversized frame still to drop
};

// The bytes that carry `body` as one message.
std::string encodeFrame(std::string_view body);

}  // namespace decmach::servers
