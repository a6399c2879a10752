#include "servers/jsonrpc/message_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace decmach::servers {

void MessageWriter::send(const json& message) {
  if (failed_) return;
  // Invalid UTF-8 in a string (a source with Latin-1 bytes) is replaced, not
  // thrown: one odd byte must not cost the client its answer.
  const std::string bytes = encodeFrame(message.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!sink_.write(bytes.data(), bytes.size())) failed_ = true;
}

namespace {

void drain(FrameDecoder& decoder, FrameHandler& handler) {
  while (!handler.done()) {
    std::optional<Frame> frame = decoder.next();
    if (!frame) return;
    handler.onFrame(*frame);
  }
}

// Waits up to `timeoutMs` (-1: for ever) for input; true when a read would
// not block.
bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, timeoutMs);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // let the read report the failure
  }
}

}  // namespace

void serveDescriptor(int fd, FrameHandler& handler) {
  FrameDecoder decoder;
  // On the heap: the tools run on small stacks too.
  std::vector<char> buffer(64 * 1024);
  while (!handler.done()) {
    if (handler.busy() && !readable(fd, 0)) {
      handler.work();
      continue;
    }
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      handler.onInputClosed(decoder.holdsPartialFrame());
      return;
    }
    decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    drain(decoder, handler);
  }
}

void serveBytes(std::string_view bytes, FrameHandler& handler, std::size_t chunk) {
  FrameDecoder decoder;
  while (!handler.done()) {
    while (handler.busy() && !handler.done()) handler.work();
    if (bytes.empty()) {
      handler.onInputClosed(decoder.holdsPartialFrame());
      return;
    }
    const std::size_t n = std::min(chunk, bytes.size());
    decoder.feed(bytes.substr(0, n));
    bytes.remove_prefix(n);
    drain(decoder, handler);
  }
}

}  // namespace decmach::servers
