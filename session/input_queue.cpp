/*
 * Hands out queued bytes by copying them, leaving the queue whole.
 */
#include "session/input_queue.h"

#include <algorithm>
#include <cstring>

namespace decmach {

std::size_t QueueReader::read(char* buffer, std::size_t capacity) {
  const std::string_view bytes = queue_.bytes();
  // After cutBack the position may exceed the size, and the subtraction below would wrap.
  if (position_ >= bytes.size()) return 0;
  const std::size_t n = std::min({capacity, chunk_, bytes.size() - position_});
  std::memcpy(buffer, bytes.data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace decmach
