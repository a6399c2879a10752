// Serving a stream of framed messages: reading them from a descriptor and
// writing JSON messages back, the same for the language server and the debug
// adapter.
#pragma once

#include <nlohmann/json.hpp>

#include "servers/jsonrpc/framing.h"
#include "streams/output_buffer.h"

namespace decmach::servers {

using nlohmann::json;

// Writes each message as one frame. After a failed write (the client went
// away) every later send is dropped.
class MessageWriter {
 public:
  explicit MessageWriter(ByteWriter& sink) : sink_(sink) {}
  void send(const json& message);
  bool failed() const { return failed_; }

 private:
  ByteWriter& sink_;
  bool failed_ = false;
};

// What a server does with its input.
class FrameHandler {
 public:
  virtual ~FrameHandler() = default;
  virtual void onFrame(const Frame& frame) = 0;
  // The input ended; `truncated` when it ended inside a message.
  virtual void onInputClosed(bool truncated) = 0;
  // True once the server wants no more input (after an exit request).
  virtual bool done() const = 0;
  // True while the server has work of its own between messages (a program
  // that runs); work() does one short slice of it.
  virtual bool busy() const { return false; }
  virtual void work() {}
};

// Reads `fd` and hands its frames to the handler until the handler is done or
// the input ends. While the handler is busy, the input is looked at between
// slices of its work without waiting for it.
void serveDescriptor(int fd, FrameHandler& handler);

// The same over bytes held in memory, fed in pieces of `chunk` bytes; the
// handler's work runs to the end after each piece. For tests.
void serveBytes(std::string_view bytes, FrameHandler& handler, std::size_t chunk = SIZE_MAX);

}  // namespace decmach::servers
