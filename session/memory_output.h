// Console output kept in memory, for front ends that show it themselves (the
// browser page, the debugger) and for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "streams/output_buffer.h"

namespace decmach {

class MemoryOutput : public ByteWriter {
 public:
  // `keep` false: the bytes are counted and dropped (benchmarks).
  explicit MemoryOutput(bool keep = true) : keep_(keep) {}

  bool write(const char* data, std::size_t size) override {
    if (keep_) held_.append(data, size);
    total_ += size;
    return true;
  }

  // Every byte that reached this sink, including those taken.
  std::uint64_t total() const { return total_; }
  // The bytes that have not been taken.
  std::string_view text() const { return held_; }
  // Hands over the bytes held and forgets them; total() stays.
  std::string take() {
    std::string bytes;
    bytes.swap(held_);
    return bytes;
  }
  // Goes back to the first `total` bytes (a debugger stepping back); bytes
  // already taken stay taken, so it never goes back past them.
  void truncate(std::uint64_t total) {
    if (!keep_) return;
    const std::uint64_t taken = total_ - held_.size();
    if (total < taken) total = taken;
    if (total >= total_) return;
    held_.resize(static_cast<std::size_t>(total - taken));
    total_ = total;
  }

 private:
  bool keep_;
  std::string held_;
  std::uint64_t total_ = 0;
};

}  // namespace decmach
