// The character source: blocks, the tie to output, and the word read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/char_source.h"
#include "machine/output_buffer.h"

namespace decmach {
namespace {

// Hands out one fixed piece per read and records what output had reached the
// sink each time a block was asked for.
class ScriptedReader : public ByteReader {
 public:
  ScriptedReader(std::vector<std::string> pieces, const StringWriter& sink) : pieces_(std::move(pieces)), sink_(sink) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    seen.push_back(sink_.text);
    if (next_ == pieces_.size()) return 0;
    const std::string& piece = pieces_[next_++];
    const std::size_t n = std::min(capacity, piece.size());
    piece.copy(buffer, n);
    return n;
  }
  std::vector<std::string> seen;

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  const StringWriter& sink_;
};

TEST(CharSource, OutputIsFlushedBeforeEveryBlockIsRead) {
  StringWriter sink;
  OutputBuffer out(sink);
  ScriptedReader reader({"12\n", "34\n"}, sink);
  CharSource in(reader, LineEnds::Raw, &out);
  Word value = 0;
  out.write("first? ");
  ASSERT_TRUE(readDecimal(in, value));
  out.write("second? ");
  ASSERT_TRUE(readDecimal(in, value));  // the rest of "12\n" is white space, then a new block
  EXPECT_EQ(value, 34);
  out.write("third? ");
  EXPECT_FALSE(readDecimal(in, value));
  EXPECT_EQ(reader.seen, (std::vector<std::string>{"first? ", "first? second? ", "first? second? third? "}));
  // Once the input has ended nothing more is asked for, and nothing is flushed.
  out.write("more");
  EXPECT_FALSE(readDecimal(in, value));
  EXPECT_EQ(reader.seen.size(), 3u);
  EXPECT_EQ(sink.text, "first? second? third? ");
}

TEST(CharSource, ReadWordLeavesItsEndUnread) {
  struct Case {
    std::string input;
    std::string word;
    int next;  // the next character, -1 at the end
  } cases[] = {
      {"  \n\t prog.txt second\n", "prog.txt", ' '},
      {"prog.txt", "prog.txt", -1},
      {"", "", -1},
      {" \n \n", "", -1},
      {std::string("ab\0cd", 5), "ab", 0},
      {std::string("\0ab", 3), "", 0},
  };
  for (const Case& c : cases) {
    MemoryReader reader(c.input, 1);
    CharSource in(reader);
    EXPECT_EQ(readWord(in), c.word);
    EXPECT_EQ(in.peek(), c.next);
  }
}

TEST(CharSource, TextModeHoldsACarriageReturnAcrossBlocks) {
  for (std::size_t chunk : {1u, 2u, 3u}) {
    MemoryReader reader("a\r\nb\r\r\nc\r", chunk);
    CharSource in(reader, LineEnds::Text);
    std::string text;
    for (int c = in.get(); c >= 0; c = in.get()) text += static_cast<char>(c);
    EXPECT_EQ(text, "a\nb\r\nc\r") << chunk;
    EXPECT_EQ(in.lineFeedsTaken(), 2u);
  }
}

TEST(OutputBuffer, AFailedWriteLosesTheRestQuietly) {
  struct FailingWriter : ByteWriter {
    int calls = 0;
    bool write(const char*, std::size_t) override {
      ++calls;
      return false;
    }
  } sink;
  OutputBuffer out(sink);
  out.write("abc");
  out.flush();
  EXPECT_TRUE(out.lost());
  out.write("def");
  out.flush();
  EXPECT_EQ(sink.calls, 1);
}

TEST(OutputBuffer, LineFeedsFlushWhenAskedTo) {
  StringWriter sink;
  OutputBuffer out(sink, true);
  out.put('a');
  EXPECT_EQ(sink.text, "");
  out.put('\n');
  EXPECT_EQ(sink.text, "a\n");
  out.write("b\nc");
  EXPECT_EQ(sink.text, "a\nb\nc");
  // Large output goes out in blocks of the buffer's size.
  StringWriter big;
  OutputBuffer plain(big);
  for (std::size_t i = 0; i < OutputBuffer::kCapacity + 10; ++i) plain.put('x');
  EXPECT_EQ(big.text.size(), OutputBuffer::kCapacity);
}

}  // namespace
}  // namespace decmach
