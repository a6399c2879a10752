// Console output kept in memory, for front ends that show it themselves (the
// browser page, the debugger) and for tests.
#pragma once

#include <algorithm>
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
    // After a step back, the bytes written again take the place of the kept ones.
    if (keep_) held_.replace(shown_, std::min(size, held_.size() - shown_), data, size);
    shown_ += keep_ ? size : 0;
    total_ += size;
    return true;
  }

  // Every byte that reached this sink, including those taken.
  std::uint64_t total() const { return total_; }
  // The bytes that have not been taken.
  std::string_view text() const { return std::string_view(held_).substr(0, shown_); }
  // Hands over the bytes held and forgets them (and any kept beyond); total() stays.
  std::string take() {
    std::string bytes;
    bytes.swap(held_);
    bytes.resize(shown_);
    shown_ = 0;
    return bytes;
  }
  // Goes back to the first `total` bytes (a debugger stepping back); bytes
  // already taken stay taken, so it never goes back past them.
  void truncate(std::uint64_t total) {
    if (total < total_) seek(total);
  }
  // Goes to the first `total` bytes, back or forward again over the bytes
  // that a step back kept (a debugger going to a later state it recorded);
  // false, and nothing moved, when those bytes are not kept.
  bool seek(std::uint64_t total) {
    if (!keep_) return total == total_;
    const std::uint64_t taken = total_ - shown_;
    if (total < taken) total = taken;
    if (total - taken > held_.size()) return false;
    shown_ = static_cast<std::size_t>(total - taken);
    total_ = total;
    return true;
  }

 private:
  bool keep_;
  std::string held_;        // the bytes not taken: those written so far, then any kept beyond
  std::size_t shown_ = 0;   // how many of them are written so far
  std::uint64_t total_ = 0;
};

}  // namespace decmach
