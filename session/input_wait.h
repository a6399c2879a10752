// Whether a console read finds all it takes in the input that has arrived,
// for input that may still grow (an open InputQueue). A read that would
// reach past the bytes there waits; it has not started.
#pragma once

#include <string_view>

#include "machine/decode.h"
#include "machine/word.h"

namespace decmach {

enum class ConsoleRead {
  None,    // the word reads no input
  Char,    // ReadChar
  Number,  // a Call of ReadNumber
  String,  // a Call of ReadString
};

// The console read that running `word` starts.
ConsoleRead consoleReadOf(Word word);
// The same from the word's decoded handler (not Undecoded); inline, since a
// run over an open queue asks it before every instruction.
inline ConsoleRead consoleReadOf(Handler handler) {
  switch (handler) {
    case Handler::ReadChar: return ConsoleRead::Char;
    case Handler::CallReadNumber: return ConsoleRead::Number;
    case Handler::CallReadString: return ConsoleRead::String;
    default: return ConsoleRead::None;
  }
}

// True when `read`, on a good source whose untaken bytes are `unread`, takes
// only bytes among them and never asks for more:
//   Char:   a character that is not white space is there;
//   Number: the character that ends the number is there (or the one that
//           makes it fail: no digit after the white space and a sign);
//   String: both lines are there, each up to its line feed, or a first line
//           too long to fit (which fails the source before the second).
bool readIsComplete(ConsoleRead read, std::string_view unread);

}  // namespace decmach
