// Every byte of input given to the program under the debugger (in the
// session's input queue), kept so that a run that goes back over a read and
// forward again reads the same bytes; and which part of it stays when the
// recorded future is cut off.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/word.h"
#include "session/input_queue.h"

namespace decmach::debugger {

class InputLog {
 public:
  explicit InputLog(InputQueue& queue) : queue_(queue) {}

  void append(std::string_view bytes) { queue_.feed(bytes); }
  // No more bytes will come: a read past the last one meets the end of input.
  void close() { queue_.close(); }
  bool closed() const { return queue_.closed(); }
  std::string_view bytes() const { return queue_.bytes(); }

  // The bytes so far (a file given at the start) stay whatever the run does.
  void fixWhatIsThere() {
    fixed_ = queue_.bytes().size();
    fixedClosed_ = queue_.closed();
  }
  // Forgets what was given for the part of the run after `position`, except
  // the fixed bytes and the rest of the line that `position` is in (a line
  // typed stays as typed, its line end included); the end of input stays
  // when the run has met it already (`endSeen`). True when something was
  // forgotten.
  bool forgetAfter(std::uint64_t position, bool endSeen);
  // Gives different input from `position` on: the bytes after it become
  // `bytes` (fixed, as a file's are), ended when `closed`.
  void replaceAfter(std::uint64_t position, std::string_view bytes, bool closed);

 private:
  InputQueue& queue_;
  std::size_t fixed_ = 0;
  bool fixedClosed_ = false;
};

// True for the words that read the console (ReadChar, Call ReadNumber, Call
// ReadString) and for those that write it (WriteChar, Call PrintNumber, Call
// PrintString).
bool readsConsole(Word word);
bool writesConsole(Word word);

}  // namespace decmach::debugger
