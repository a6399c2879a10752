// Byte readers and writers over POSIX file descriptors.
#pragma once

#include <functional>

#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace decmach {

// A read error counts as the end of input (and is remembered).
class FdReader : public ByteReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  std::size_t read(char* buffer, std::size_t capacity) override;
  bool readFailed() const override { return failed_; }

  // Called each time a signal interrupts a read, before the read is tried
  // again: the front end's chance to act on a signal while input waits.
  void onInterrupted(std::function<void()> call) { onInterrupted_ = std::move(call); }

 private:
  int fd_;
  bool failed_ = false;
  std::function<void()> onInterrupted_;
};

class FdWriter : public ByteWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  bool write(const char* data, std::size_t size) override;

 private:
  int fd_;
};

}  // namespace decmach
