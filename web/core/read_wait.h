// Whether a console read can run yet: it must not meet the end of the bytes
// sent so far while more may still come, since that would end the input.
#pragma once

#include <string_view>

#include "machine/word.h"

namespace decmach::web {

enum class ReadKind {
  None,        // the word reads nothing
  Char,        // ReadChar
  Number,      // Call ReadNumber
  String,      // Call ReadString
};

// The read that executing `word` does.
ReadKind readKindOf(Word word);

// The bytes a read would see, in two pieces: those the character source holds
// and those still queued behind them.
struct PendingInput {
  std::string_view held;
  std::string_view queued;
  std::size_t size() const { return held.size() + queued.size(); }
  char operator[](std::size_t i) const {
    return i < held.size() ? held[i] : queued[i - held.size()];
  }
};

// True when the read's outcome is settled by the pending bytes alone: its
// value (or its failure) is known without looking past them.
bool readIsSettled(ReadKind kind, const PendingInput& pending);

}  // namespace decmach::web
