// The character source: blocks, the tie to output, and the word read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/console_services.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"
#include "streams/text_readers.h"

namespace decmach {
namespace {

TEST(CharSource, EveryReadFlushesOutputFirstWhileGood) {
  StringWriter sink;
  OutputBuffer out(sink);
  MemoryReader reader("12\n34\nline\nx");
  CharSource in(reader, LineEnds::Raw, &out);
  Console console(in, out);
  Word value = 0;
  // Each read flushes, though all the input came in one block.
  out.write("a? ");
  ASSERT_TRUE(readDecimal(in, value));
  EXPECT_EQ(sink.text, "a? ");
  out.write("b? ");
  ASSERT_TRUE(readDecimal(in, value));
  EXPECT_EQ(sink.text, "a? b? ");
  std::array<char, kLineCapacity> line{};
  out.write("c? ");
  readLine(in, line);
  EXPECT_EQ(sink.text, "a? b? c? ");
  out.write("d? ");
  EXPECT_EQ(readChar(console), 'l');
  EXPECT_EQ(sink.text, "a? b? c? d? ");
  out.write("e? ");
  readLine(in, line);
  out.write("f? ");
  EXPECT_FALSE(readDecimal(in, value));  // fails on x, but flushes first
  EXPECT_EQ(sink.text, "a? b? c? d? e? f? ");
  // A read on a source that is not good flushes nothing.
  out.write("g? ");
  EXPECT_FALSE(readDecimal(in, value));
  readLine(in, line);
  readChar(console);
  EXPECT_EQ(readWord(in), "");
  EXPECT_EQ(sink.text, "a? b? c? d? e? f? ");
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

// A view of nothing may point nowhere (the sanitizer build catches a copy
// from it), and a source over it is simply at its end.
TEST(CharSource, EmptyViewWithoutData) {
  MemoryReader reader{std::string_view{}};
  char buffer[4];
  EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
  MemoryReader again{std::string_view{}};
  CharSource in(again, LineEnds::Text);
  EXPECT_EQ(in.get(), -1);
  EXPECT_TRUE(in.atEnd());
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
