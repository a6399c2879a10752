// Byte readers and writers over POSIX file descriptors.
#pragma once

#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace decmach {

// A read error counts as the end of input.
class FdReader : public ByteReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  std::size_t read(char* buffer, std::size_t capacity) override;

 private:
  int fd_;
};

class FdWriter : public ByteWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  bool write(const char* data, std::size_t size) override;

 private:
  int fd_;
};

}  // namespace decmach
