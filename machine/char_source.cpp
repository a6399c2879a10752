#include "machine/char_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/output_buffer.h"

namespace decmach {

std::size_t MemoryReader::read(char* buffer, std::size_t capacity) {
  const std::size_t n = std::min({capacity, chunk_, bytes_.size()});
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

void CharSource::countLineFeedsUpTo(const char* position) {
  lineFeeds_ += static_cast<std::uint64_t>(std::count(countedUpTo_, position, '\n'));
  countedUpTo_ = position;
}

std::uint64_t CharSource::lineFeedsTaken() {
  if (lineEnds_ != LineEnds::Text) return 0;
  countLineFeedsUpTo(next_);
  return lineFeeds_;
}

namespace {

// The value of a sign (when `negative` is set) and a magnitude taken from a
// run of digits, if it fits a Word.
bool wordOfMagnitude(std::uint64_t magnitude, bool negative, Word& target) {
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
  const auto low = static_cast<std::uint32_t>(magnitude);
  target = static_cast<Word>(negative ? 0u - low : low);
  return true;
}

// The common case, straight from the buffered block: a number that ends
// before the block does. Reads it and returns true (the source fails when the
// value does not fit); returns false, having taken nothing, for everything
// else, which the character-by-character read below handles.
bool readDecimalInBlock(CharSource& in, Word& target) {
  const std::string_view block = in.available();
  const char* const start = block.data();
  const char* const end = start + block.size();
  const char* p = start;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (std::endian::native == std::endian::little && end - p >= 8) {
    // Eight characters at once: a number of one to seven digits ends among
    // them (every byte whose high half is not 3 or whose low half is past 9
    // is not a digit; the lowest such byte is the first one, in load order).
    std::uint64_t chars;
    std::memcpy(&chars, p, 8);
    const std::uint64_t highs = (chars & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u;
    const std::uint64_t lows = ((chars & 0x0F0F0F0F0F0F0F0Fu) + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u;
    const std::uint64_t others = highs | lows;
    if (others != 0) {
      const int length = std::countr_zero(others) / 8;
      if (length == 0) return false;
      // The digits moved to the end of an eight-digit number with leading
      // zeros, then combined pairwise, in fours and in eights.
      std::uint64_t v = (chars << (8 * (8 - length))) & 0x0F0F0F0F0F0F0F0Fu;
      v = (v * 2561) >> 8;
      v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
      v = ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
      in.consume(static_cast<std::size_t>(p + length - start));
      const auto low = static_cast<std::uint32_t>(v);
      target = static_cast<Word>(negative ? 0u - low : low);
      return true;
    }
  }
  const char* const digits = p;
  while (p != end && *p == '0') ++p;  // leading zeros add nothing
  const char* const significant = p;
  std::uint64_t magnitude = 0;
  for (; p != end; ++p) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (digit > 9) break;
    magnitude = magnitude * 10 + digit;  // wraps only past 19 digits, refused below
  }
  if (p == end || p == digits) return false;
  in.consume(static_cast<std::size_t>(p - start));
  // Ten significant digits at most fit a Word.
  if (p - significant > 10 || !wordOfMagnitude(magnitude, negative, target)) in.fail();
  return true;
}

}  // namespace

bool readDecimal(CharSource& in, Word& target) {
  if (!in.good()) {
    in.fail();
    return false;
  }
  in.flushTie();
  int c = in.skipWhiteSpace();
  if (c >= 0 && readDecimalInBlock(in, target)) return in.good();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.advance();
    c = in.peek();
  }
  if (c < 0 || !isDigit(c)) {
    in.fail();
    return false;
  }
  // The magnitude stops growing once it is past every Word; the digits are
  // taken all the same.
  constexpr std::uint64_t kPastRange = 2147483649u;
  std::uint64_t magnitude = 0;
  do {
    if (magnitude < kPastRange) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    in.advance();
    c = in.peek();
  } while (c >= 0 && isDigit(c));
  if (!wordOfMagnitude(magnitude, negative, target)) {
    in.fail();
    return false;
  }
  return true;
}

std::size_t readLine(CharSource& in, std::array<char, kLineCapacity>& line) {
  constexpr std::size_t kMost = kLineCapacity - 1;
  std::size_t stored = 0;
  if (!in.good()) {
    in.fail();
    line[0] = '\0';
    return 0;
  }
  in.flushTie();
  bool tookAny = false;
  for (;;) {
    const std::string_view block = in.available();
    if (block.empty()) {  // the input ended
      if (!tookAny) in.fail();
      break;
    }
    const std::size_t scan = std::min(block.size(), kMost - stored);
    const void* feed = std::memchr(block.data(), '\n', scan);
    const std::size_t take =
        feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - block.data())
                        : scan;
    std::memcpy(line.data() + stored, block.data(), take);
    stored += take;
    in.consume(take);
    tookAny = tookAny || take > 0;
    if (feed != nullptr) {
      in.consume(1);
      break;
    }
    if (stored == kMost) {
      // Full: only a line feed or the end of input may follow.
      const int c = in.peek();
      if (c == '\n') in.advance();
      else if (c >= 0) in.fail();
      break;
    }
  }
  line[stored] = '\0';
  return stored;
}

std::string readWord(CharSource& in) {
  std::string word;
  if (!in.good()) {
    in.fail();
    return word;
  }
  in.flushTie();
  int c = in.skipWhiteSpace();
  if (c < 0) {
    in.fail();
    return word;
  }
  while (c > 0 && !isWhiteSpace(c)) {
    word.push_back(static_cast<char>(c));
    in.advance();
    c = in.peek();
  }
  return word;
}

}  // namespace decmach
