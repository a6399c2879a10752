// The console input of the playground: the bytes the user has sent so far,
// handed to the machine's character source as it asks for them. The queue
// keeps every byte, so a run can be replayed over the same input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "streams/char_source.h"

namespace decmach::web {

class InputQueue : public ByteReader {
 public:
  void send(std::string_view bytes) { bytes_.append(bytes); }
  // No more bytes will come: a read that finds none meets the end of input.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

  // Hands over every byte not handed yet. Asked only when the bytes handed
  // are used up; with none left it reports the end of input, which the run
  // lets happen only once the queue is closed.
  std::size_t read(char* buffer, std::size_t capacity) override;

  // The bytes sent but not handed to the source yet.
  std::string_view unhanded() const { return std::string_view(bytes_).substr(handed_); }
  // Starts handing the bytes out again from the first.
  void rewind() { handed_ = 0; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::size_t handed_ = 0;
  bool closed_ = false;
};

}  // namespace decmach::web
