/*
 * The slow paths of the buffer: text too long for the free room, and the handover to the sink.
 */
#include "streams/output_buffer.h"

#include <algorithm>
#include <cstring>

namespace decmach {

void OutputBuffer::writeInBlocks(std::string_view text) {
  // Searched before the loop, which eats text up.
  const bool hasLineFeed = flushAtLineFeed_ && text.find('\n') != std::string_view::npos;
  while (!text.empty()) {
    std::size_t n = used_.load(std::memory_order_relaxed);
    if (n == kCapacity) {
      flush();
      n = 0;
    }
    const std::size_t take = std::min(text.size(), kCapacity - n);
    std::memcpy(bytes_.data() + n, text.data(), take);
    publish(n + take);
    text.remove_prefix(take);
  }
  if (hasLineFeed) flush();
}

void OutputBuffer::flushPending() {
  // Held until the count is 0 again, or a handler could write bytes the sink already took.
  if (guard_ != nullptr) guard_->enter();
  const std::size_t n = used_.load(std::memory_order_relaxed);
  if (n > 0 && !lost_ && !sink_.write(bytes_.data(), n)) lost_ = true;
  publish(0);
  if (guard_ != nullptr) guard_->leave();
}

}  // namespace decmach
