#include "streams/char_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "streams/output_buffer.h"

namespace decmach {

std::size_t MemoryReader::read(char* buffer, std::size_t capacity) {
  const std::size_t n = std::min({capacity, chunk_, bytes_.size()});
  if (n == 0) return 0;  // an empty view may have no data at all: no memcpy from null
  std::memcpy(buffer, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

CharSource::CharSource(ByteReader& reader, LineEnds lineEnds, OutputBuffer* tie)
    : reader_(reader), lineEnds_(lineEnds), tie_(tie), block_(new char[kBlockSize]) {
  next_ = end_ = countedUpTo_ = block_.get();
}

int CharSource::get() {
  if (!good()) {
    failed_ = true;
    return -1;
  }
  const int c = peek();
  if (c < 0) {
    failed_ = true;
    return -1;
  }
  advance();
  return c;
}

bool CharSource::refill() {
  // Only program files are asked for line numbers; the console skips the count.
  if (lineEnds_ == LineEnds::Text) countLineFeedsUpTo(end_);
  char* block = block_.get();
  next_ = end_ = countedUpTo_ = block;
  while (!inputEnded_) {
    std::size_t size = 0;
    if (heldReturn_) {
      block[size++] = '\r';
      heldReturn_ = false;
    }
    const std::size_t got = reader_.read(block + size, kBlockSize - size);
    if (got == 0) inputEnded_ = true;
    size += got;
    if (lineEnds_ == LineEnds::Text) size = translateText(size);
    if (size > 0) {
      end_ = block + size;
      return true;
    }
  }
  atEnd_ = true;
  return false;
}

// Applies the text-file rules to a fresh block in place and returns its new
// size. A CR at the very end of a block is held back until the next block
// shows whether a LF follows it.
std::size_t CharSource::translateText(std::size_t size) {
  char* block = block_.get();
  if (const void* stop = std::memchr(block, 0x1A, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(stop) - block);
    inputEnded_ = true;
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = block[i];
    if (c == '\r') {
      if (i + 1 < size && block[i + 1] == '\n') continue;
      if (i + 1 == size && !inputEnded_) {
        heldReturn_ = true;
        continue;
      }
    }
    block[out++] = c;
  }
  return out;
}

void CharSource::restart(bool atEnd, bool failed) {
  next_ = end_ = countedUpTo_ = block_.get();
  inputEnded_ = false;
  heldReturn_ = false;
  atEnd_ = atEnd;
  failed_ = failed;
}

void CharSource::countLineFeedsUpTo(const char* position) {
  lineFeeds_ += static_cast<std::uint64_t>(std::count(countedUpTo_, position, '\n'));
  countedUpTo_ = position;
}

std::uint64_t CharSource::lineFeedsTaken() {
  if (lineEnds_ != LineEnds::Text) return 0;
  countLineFeedsUpTo(next_);
  return lineFeeds_;
}

}  // namespace decmach
