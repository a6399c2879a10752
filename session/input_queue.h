// Console input that arrives in pieces: a browser page or a debugger feeds
// bytes between runs and closes the queue to mean the end of input. Every byte
// is kept, so that a debugger can go back to an earlier input position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "streams/char_source.h"

namespace decmach {

class InputQueue {
 public:
  // Bytes fed after close are ignored: the input has ended.
  void feed(std::string_view bytes) {
    if (!closed_) bytes_.append(bytes);
  }
  void close() { closed_ = true; }
  bool closed() const { return closed_; }
  // Keeps the first `size` bytes only, and the end of input only when
  // `closed`: a debugger cuts off the part of the input that a future it
  // recorded was given.
  void cutBack(std::size_t size, bool closed) {
    if (size < bytes_.size()) bytes_.resize(size);
    closed_ = closed;
  }
  // Every byte fed so far.
  std::string_view bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool closed_ = false;
};

// Reads a queue from a position, at most `chunk` bytes at a time. With no
// byte left it reports the end of input, closed or not: the session never
// lets a read reach past what an open queue holds.
class QueueReader : public ByteReader {
 public:
  explicit QueueReader(const InputQueue& queue, std::size_t chunk = SIZE_MAX)
      : queue_(queue), chunk_(chunk) {}
  std::size_t read(char* buffer, std::size_t capacity) override;

  // How many bytes have been handed out.
  std::size_t position() const { return position_; }
  void seek(std::size_t position) { position_ = position; }

 private:
  const InputQueue& queue_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

}  // namespace decmach
