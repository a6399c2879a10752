// A source of 8-bit characters with the three conditions of a console or file
// stream: good, at its end (the end of input was met) and failed. Once it is not
// good it stays so, and every later read takes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "streams/characters.h"
#include "streams/output_buffer.h"

namespace decmach {

// Where characters come from: a file descriptor, or memory in tests.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `capacity` bytes; 0 means the input has ended.
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
  // True when the input ended because a read failed, not at its end.
  virtual bool readFailed() const { return false; }
};

// Bytes held in memory, handed out at most `chunk` at a time (small chunks
// exercise the refill paths).
class MemoryReader : public ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes, std::size_t chunk = SIZE_MAX)
      : bytes_(bytes), chunk_(chunk) {}
  std::size_t read(char* buffer, std::size_t capacity) override;

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

enum class LineEnds {
  Raw,   // bytes as they come (the console)
  Text,  // a program file read as text: CR LF reads as LF, a byte 0x1A ends it
};


class CharSource {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // `tie`, when given, is the output that every read flushes first while the
  // source is good, so that a prompt is visible while the read waits.
  explicit CharSource(ByteReader& reader, LineEnds lineEnds = LineEnds::Raw,
                      OutputBuffer* tie = nullptr);
  CharSource(const CharSource&) = delete;
  CharSource& operator=(const CharSource&) = delete;

  bool good() const { return !atEnd_ && !failed_; }
  bool atEnd() const { return atEnd_; }
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

  // Called at the start of every read.
  void flushTie() {
    if (tie_ != nullptr && good()) tie_->flush();
  }

  // The next character (0..255) without taking it; -1 when the input has
  // ended, which puts the source at its end.
  int peek() {
    if (next_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*next_);
  }
  // Takes the character that peek returned.
  void advance() { ++next_; }

  // Takes one character; at the end of input the source becomes at its end and
  // failed and -1 is returned. Takes nothing when the source is not good.
  int get();

  // Skips white space; returns the next character (not taken), or -1.
  int skipWhiteSpace() {
    for (;;) {
      const int c = peek();
      if (c < 0 || !isWhiteSpace(c)) return c;
      advance();
    }
  }

  // The characters buffered now, refilling first when none are; empty when the
  // input has ended (the source is then at its end).
  std::string_view available() {
    if (next_ == end_ && !refill()) return {};
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }
  void consume(std::size_t n) { next_ += n; }

  // How many line feeds have been taken so far (counted for text files only).
  std::uint64_t lineFeedsTaken();

  // The characters read from the reader and not taken yet (no refill).
  std::size_t buffered() const { return static_cast<std::size_t>(end_ - next_); }
  // Drops the buffered characters and sets the two conditions, as when
  // going back to an earlier position of the input; the caller has moved
  // the reader there. Raw line ends only.
  void restart(bool atEnd, bool failed);

 private:
  bool refill();
  std::size_t translateText(std::size_t size);
  void countLineFeedsUpTo(const char* position);

  ByteReader& reader_;
  LineEnds lineEnds_;
  OutputBuffer* tie_;
  std::unique_ptr<char[]> block_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool atEnd_ = false;
  bool failed_ = false;
  bool inputEnded_ = false;   // the reader is done (or text ended at 0x1A)
  bool heldReturn_ = false;   // a CR at a block's end waits to see what follows
  const char* countedUpTo_ = nullptr;
  std::uint64_t lineFeeds_ = 0;
};

}  // namespace decmach
