// Buffered console output over a sink of bytes.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace decmach {

// Where flushed bytes go: the standard output descriptor, or memory in tests.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes all the bytes; false when that failed.
  virtual bool write(const char* data, std::size_t size) = 0;
};

// Wrapped around every flush; the process uses it to hold off the signals whose
// handler writes the pending bytes itself.
class FlushGuard {
 public:
  virtual ~FlushGuard() = default;
  virtual void enter() = 0;
  virtual void leave() = 0;
};

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 64 * 1024;

  explicit OutputBuffer(ByteWriter& sink, bool flushAtLineFeed = false)
      : sink_(sink), flushAtLineFeed_(flushAtLineFeed) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void put(char c) {
    std::size_t n = used_.load(std::memory_order_relaxed);
    if (n == kCapacity) {
      flush();
      n = 0;
    }
    bytes_[n] = c;
    publish(n + 1);
    if (flushAtLineFeed_ && c == '\n') flush();
  }

  void write(std::string_view text) {
    const std::size_t n = used_.load(std::memory_order_relaxed);
    if (text.size() > kCapacity - n) return writeInBlocks(text);
    std::memcpy(bytes_.data() + n, text.data(), text.size());
    publish(n + text.size());
    // The buffer held no line feed before (each write flushes the one it
    // brings), so only the new text needs a look.
    if (flushAtLineFeed_ && std::memchr(text.data(), '\n', text.size()) != nullptr) flush();
  }

  // Room for `n` bytes (at most kCapacity) behind the buffered ones, flushing
  // first when there is less: the caller writes text without a line feed
  // there and hands the end of it to commit.
  char* reserve(std::size_t n) {
    std::size_t used = used_.load(std::memory_order_relaxed);
    if (n > kCapacity - used) {
      flushPending();
      used = 0;
    }
    return bytes_.data() + used;
  }
  void commit(const char* end) { publish(static_cast<std::size_t>(end - bytes_.data())); }

  // Hands everything buffered to the sink. After a failed write the output is
  // lost: this and every later flush drop the bytes. Nothing buffered, nothing
  // to do: the console flushes before every read.
  void flush() {
    if (used_.load(std::memory_order_relaxed) != 0) flushPending();
  }

  bool lost() const { return lost_; }
  void setFlushGuard(FlushGuard* guard) { guard_ = guard; }

  // The bytes written but not yet flushed. Safe to call from a signal handler
  // that interrupted put or write (never one that interrupted flush).
  std::string_view pending() const {
    const std::size_t n = used_.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    return {bytes_.data(), n};
  }

 private:
  void writeInBlocks(std::string_view text);
  void flushPending();

  void publish(std::size_t used) {
    std::atomic_signal_fence(std::memory_order_release);
    used_.store(used, std::memory_order_relaxed);
  }

  ByteWriter& sink_;
  bool flushAtLineFeed_;
  bool lost_ = false;
  FlushGuard* guard_ = nullptr;
  std::atomic<std::size_t> used_{0};
  // Not zeroed: only the bytes up to used_ are ever read, and a fresh buffer
  // then costs no page of memory until output reaches it.
  std::array<char, kCapacity> bytes_;
};

// A sink that keeps everything in memory.
class StringWriter : public ByteWriter {
 public:
  bool write(const char* data, std::size_t size) override {
    text.append(data, size);
    return true;
  }
  std::string text;
};

}  // namespace decmach
