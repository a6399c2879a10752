// The program text format: positional records, the end line, text-file rules
// and the bad-record messages.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "loader/load_program.h"
#include "tests/support/process.h"

namespace decmach {
namespace {

// What a load leaves behind: the memory, the verdict and the text written for the user.
struct Loaded {
  MachineState state;
  LoadResult result;
  std::string out;
};

// Loads `text` from memory with the line-end rules of a text file. `chunk` is handed to the
// reader, and no result may depend on it.
Loaded load(const std::string& text, std::size_t chunk = SIZE_MAX) {
  Loaded l;
  StringWriter sink;
  OutputBuffer out(sink);
  MemoryReader reader(text, chunk);
  CharSource fin(reader, LineEnds::Text);
  l.result = loadProgramText(l.state, fin, out);
  // The message may still sit in the buffer, so it has to be flushed before sink.text is read.
  out.flush();
  l.out = sink.text;
  return l;
}

// The non-zero words of memory.
std::map<Word, Word> image(const MachineState& state) {
  // A record that stores 0 cannot be told from an address that was not written, so expected maps
  // leave zeros out.
  std::map<Word, Word> words;
  for (Word a = 0; a < kMemorySize; ++a)
    if (state.memory[static_cast<std::size_t>(a)] != 0) words[a] = state.memory[static_cast<std::size_t>(a)];
  return words;
}

struct Case {
  const char* name;
  std::string text;
  std::map<Word, Word> words;
};

TEST(Loader, RecordLayouts) {
  // A record is three address characters, two separators of any kind, a value and one character
  // that ends it. In "012 345" the blank and the 3 are the separators, which leaves 45. In "000
  // 5;001  7;*" each semicolon is the character after the value, so the next address follows
  // directly. A record cut off by the end of the file is dropped silently, and so is a value out
  // of range there.
  const Case cases[] = {
      {"empty file", "", {}},
      {"only the end line", "*", {}},
      {"only the end line and a line end", "*\n", {}},
      {"no end line, last line ended", "000: 5\n001: 7\n", {{0, 5}, {1, 7}}},
      {"value ends the file", "000: 5\n001: 7", {{0, 5}, {1, 7}}},
      {"cut in the address", "000: 5\n00", {{0, 5}}},
      {"cut in the separators", "000: 5\n001:", {{0, 5}}},
      {"cut before the value", "000: 5\n001: \n  ", {{0, 5}}},
      {"cut after a sign", "000: 5\n001: -", {{0, 5}}},
      {"records after the end line", "000: 5\n*\n001: 7\n", {{0, 5}}},
      {"the end line's rest is free", "000: 5\n* notes 001: 7\n", {{0, 5}}},
      {"any order, later wins", "007: 1\n003: 2\n007: 3\n", {{3, 2}, {7, 3}}},
      {"colon and blank", "012: 345\n", {{12, 345}}},
      {"two blanks", "012  345\n", {{12, 345}}},
      {"two letters", "012xy345\n", {{12, 345}}},
      {"one blank takes a digit as separator", "012 345\n", {{12, 45}}},
      {"value on the next line", "012:\n345\n", {{12, 345}}},
      {"white space before the value", "012:\t\v\f\r 345\n", {{12, 345}}},
      {"signs and leading zeros", "007: -1\n008: +25\n009: 0042\n", {{7, -1}, {8, 25}, {9, 42}}},
      {"extremes", "001: 2147483647\n002: -2147483648\n", {{1, 2147483647}, {2, -2147483647 - 1}}},
      {"records on one line", "000  5;001  7;*", {{0, 5}, {1, 7}}},
      {"CR LF line ends", "000: 5\r\n001: 7\r\n*\r\n", {{0, 5}, {1, 7}}},
      {"0x1A ends the text", "000: 5\n\x1a" "001: 7\n", {{0, 5}}},
      {"0x1A inside a record", "000: 5\n00\x1a" "1: 7\n", {{0, 5}}},
      // 100 * ('*' - '0') + 10 * (127 - '0') + (127 - '0') = 269: taken as
      // an end line, the star would leave memory empty.
      {"a star first is an address character", "*\x7f\x7f: 5\n", {{269, 5}}},
      {"last address", "899: 1\n", {{899, 1}}},
      {"value out of range at the end", "000: 5\n001: 99999999999", {{0, 5}}},
  };
  for (const Case& c : cases) {
    // The small chunks are meant to put the borders between reads inside addresses, values and CR
    // LF pairs, where a reader that looks ahead could go wrong.
    for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{2}}) {
      const Loaded l = load(c.text, chunk);
      EXPECT_EQ(l.result, LoadResult::Loaded) << c.name;
      EXPECT_EQ(image(l.state), c.words) << c.name << " chunk " << chunk;
      EXPECT_EQ(l.out, "") << c.name;
    }
  }
}

TEST(Loader, CrLfAndLfLoadAlike) {
  // Includes a value on the line after its address and an end line, so line ends are met as
  // separators, as white space and after a value.
  const std::string lf = "000: 16900\n001: 0\n002:\n-3\n*\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(image(load(lf).state), image(load(crlf).state));
  // A CR not followed by LF is an ordinary character: here the line end.
  EXPECT_EQ(image(load("000: 5\r001: 7\r").state), (std::map<Word, Word>{{0, 5}, {1, 7}}));
}

TEST(Loader, DigitsToAddressTakesSignedCodes) {
  // Each character counts as its code minus 48, weighted 100, 10 and 1, with no check for digits.
  // A line end (code 10) in the hundreds gives 100 * -38 = -3800, and '*' (42) with "01" gives
  // -600 + 1 = -599. The byte 0xE9 has to count as -23, not 233. Results can thus be negative or
  // above the last address 899, and the range check is left to the caller.
  EXPECT_EQ(digitsToAddress('0', '1', '2'), 12);
  EXPECT_EQ(digitsToAddress('9', '9', '9'), 999);
  EXPECT_EQ(digitsToAddress('\n', '0', '0'), -3800);
  EXPECT_EQ(digitsToAddress('*', '0', '1'), -599);
  EXPECT_EQ(digitsToAddress('\xe9', '0', '0'), 100 * (-23 - 48));
}

// A load that has to stop at a bad record. Records stored before it stay in memory, unlike after a
// read failure.
struct BadCase {
  const char* name;
  std::string text;
  std::string message;
  std::map<Word, Word> words;  // what stays in memory
};

TEST(Loader, BadRecordsEndLoadingWithTheirLine) {
  const BadCase cases[] = {
      {"hundreds digit 9", "000: 5\n900: 1\n", "Bad address in file at line 2.\n", {{0, 5}}},
      {"blank after a value shifts the next record",
       "000: 5 \n001: 7\n", "Bad address in file at line 1.\n", {{0, 5}}},
      {"empty line between records", "000: 5\n\n001: 7\n", "Bad address in file at line 2.\n", {{0, 5}}},
      {"star first in a longer file", "*00: 5\n", "Bad address in file at line 1.\n", {}},
      {"bad address wins over bad value", "000: 5\n950: x\n", "Bad address in file at line 2.\n", {{0, 5}}},
      {"bad address with the value at the end", "000: 5\n950: 1", "Bad address in file at line 2.\n",
       {{0, 5}}},
      {"no digit", "000: 5\n001: abc\n", "Bad value in file at line 2.\n", {{0, 5}}},
      {"sign without digits", "000: 5\n001: -x\n", "Bad value in file at line 2.\n", {{0, 5}}},
      {"value too large", "000: 5\n001: 2147483648\n002: 1\n", "Bad value in file at line 2.\n", {{0, 5}}},
      {"value too small", "001: -2147483649\n", "Bad value in file at line 1.\n", {}},
      {"line counted after CR LF", "000: 5\r\n001: 6\r\n900: 1\r\n", "Bad address in file at line 3.\n",
       {{0, 5}, {1, 6}}},
      {"value lines counted", "000:\n\n\n5\n001: x\n", "Bad value in file at line 5.\n", {{0, 5}}},
  };
  for (const BadCase& c : cases) {
    // Line numbers must come out the same however the text is split.
    for (std::size_t chunk : {SIZE_MAX, std::size_t{1}}) {
      const Loaded l = load(c.text, chunk);
      EXPECT_EQ(l.result, LoadResult::BadRecord) << c.name;
      EXPECT_EQ(l.out, c.message) << c.name << " chunk " << chunk;
      EXPECT_EQ(image(l.state), c.words) << c.name;
    }
  }
}

TEST(Loader, OpensFilesByName) {
  testing::TempDir dir;
  // The blanks in the name check that the path is taken as a whole.
  const std::string path = dir.write("prog with blanks.txt", "000: 3005\n*\n");
  MachineState state;
  StringWriter sink;
  OutputBuffer out(sink);
  EXPECT_EQ(loadProgram(state, path, out), LoadResult::Loaded);
  EXPECT_EQ(state.memory[0], 3005);

  // An empty name, a missing file and a directory are refused alike. Each gets a fresh state, to
  // show that a refused load stores nothing.
  for (const std::string& name : {std::string(), dir.path() + "/missing.txt", dir.path()}) {
    MachineState untouched;
    EXPECT_EQ(loadProgram(untouched, name, out), LoadResult::CouldNotOpen) << name;
    EXPECT_EQ(image(untouched), (std::map<Word, Word>{}));
  }
  // All four loads share one buffer. The good one wrote nothing, so exactly three messages are
  // expected.
  out.flush();
  EXPECT_EQ(sink.text, "Could not open file.\nCould not open file.\nCould not open file.\n");
}

// Hands out its bytes, then fails the way a read error does (the input ends,
// and the reader knows why).
class FailingReader : public ByteReader {
 public:
  // Keeps a view and not a copy, so the bytes must outlive the reader.
  explicit FailingReader(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    // copy() hands out at most `capacity` bytes, and remove_prefix() moves on so that the next
    // read continues behind them.
    const std::size_t n = bytes_.copy(buffer, capacity);
    bytes_.remove_prefix(n);
    // The read that delivers the last bytes still succeeds; only the following one, which finds
    // nothing, reports the failure.
    failed_ = n == 0;
    return n;
  }
  bool readFailed() const override { return failed_; }

 private:
  std::string_view bytes_;
  bool failed_ = false;
};

// A file that cannot be read in full is not a program: the records read
// before the failure are dropped. A bad record met first is reported as such,
// and a file whose end line came before the failure is whole.
TEST(Loader, ReadFailurePartWay) {
  // The first text would load in full if the file really ended there. After a failed read the
  // final 0 may be the start of a longer number, so nothing is kept. A cut exactly between two
  // records is treated the same way.
  const struct {
    std::string text;
    LoadResult result;
    std::string out;
    std::map<Word, Word> words;
  } cases[] = {
      {"000: 3072\n001: 11000\n002: 0", LoadResult::CouldNotOpen, "Could not open file.\n", {}},
      {"000: 3072\n001: 11000\n", LoadResult::CouldNotOpen, "Could not open file.\n", {}},
      {"", LoadResult::CouldNotOpen, "Could not open file.\n", {}},
      {"000: 3072\n9x9: 1\n", LoadResult::BadRecord, "Bad address in file at line 2.\n", {{0, 3072}}},
      {"000: 3072\n*\n", LoadResult::Loaded, "", {{0, 3072}}},
  };
  for (const auto& c : cases) {
    MachineState state;
    StringWriter sink;
    OutputBuffer out(sink);
    FailingReader reader(c.text);
    // Goes in through the reader itself, so that the loader can ask it whether the input ended or
    // failed.
    EXPECT_EQ(loadProgramFrom(state, reader, out), c.result) << c.text;
    out.flush();
    EXPECT_EQ(sink.text, c.out) << c.text;
    EXPECT_EQ(image(state), c.words) << c.text;
  }
}

}  // namespace
}  // namespace decmach
