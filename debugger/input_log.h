// Every byte of input given to the program under the debugger, kept so that a
// run that goes back over a read and forward again reads the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/word.h"
#include "streams/char_source.h"

namespace decmach::debugger {

class InputLog {
 public:
  void append(std::string_view bytes) { bytes_.append(bytes); }
  // No more bytes will come: a read past the last one meets the end of input.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }
  std::string_view bytes() const { return bytes_; }

  // The bytes so far (a file given at the start) stay whatever the run does.
  void fixWhatIsThere() {
    fixed_ = bytes_.size();
    fixedClosed_ = closed_;
  }
  // Forgets what was given for the part of the run after `position`, except
  // the fixed bytes; the end of input stays when the run has met it already
  // (`endSeen`). True when something was forgotten.
  bool forgetAfter(std::uint64_t position, bool endSeen);

 private:
  std::string bytes_;
  bool closed_ = false;
  std::size_t fixed_ = 0;
  bool fixedClosed_ = false;
};

// Reads an InputLog from a position. Past the last byte it reports the end of
// input when the log is closed; otherwise it notes that it was starved (the
// read needed bytes that were not given yet) and reports an end as well.
class InputLogReader : public ByteReader {
 public:
  InputLogReader(const InputLog& log, std::uint64_t start) : log_(log), next_(start) {}
  std::size_t read(char* buffer, std::size_t capacity) override;
  bool starved() const { return starved_; }
  std::uint64_t position() const { return next_; }

 private:
  const InputLog& log_;
  std::uint64_t next_;
  bool starved_ = false;
};

// True when the read that the instruction word `word` makes can complete
// with the bytes given so far, starting from `position` of the log (a word
// that reads nothing is always ready).
bool readCanComplete(const InputLog& log, std::uint64_t position, Word word);

// True for the words that read the console: ReadChar, Call ReadNumber and
// Call ReadString; and for those that write it.
bool readsConsole(Word word);
bool writesConsole(Word word);

}  // namespace decmach::debugger
