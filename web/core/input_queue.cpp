/*
 * Each read copies at most capacity bytes from the cursor and moves only the cursor, so rewind can
 * replay them.
 */
#include "web/core/input_queue.h"

#include <algorithm>
#include <cstring>

namespace decmach::web {

std::size_t InputQueue::read(char* buffer, std::size_t capacity) {
  const std::size_t n = std::min(capacity, bytes_.size() - handed_);
  std::memcpy(buffer, bytes_.data() + handed_, n);
  handed_ += n;
  return n;
}

}  // namespace decmach::web
