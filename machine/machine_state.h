// The state of the one machine: memory and registers.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>

#include "machine/decode.h"
#include "machine/opcode_table.h"
#include "machine/word.h"

namespace decmach {

// Jumps and Call reach at most address 999, so the decoded cache has an entry
// for each of those; entries from 900 up make the fetch fault.
inline constexpr std::size_t kDecodedSize = 1000;

struct MachineState {
  std::array<Word, kMemorySize> memory{};
  Word pc = 0;
  Word acc = 0;
  Word sp = kEmptyStack;

  // The decoded form of memory: the entry of each memory word is Undecoded
  // or the decoding of the word `decodedFrom` holds at its address (the one
  // it was decoded from); the entries past the memory fault at a fetch. Kept
  // by storeWord while a program runs and from one run to the next; a run
  // starts by dropping the entries of the words that have changed since they
  // were decoded (the loader, the debugger, tests and compiled code write
  // memory directly), so a run that resumes does not decode its words again.
  std::array<DecodedWord, kDecodedSize> decoded{};
  std::array<Word, kMemorySize> decodedFrom{};
};

// The one way in which a running program writes memory: the instruction
// stores, the stack pushes and ReadString all go through here, so that a word
// that is executed after it was written is decoded afresh.
inline void storeWord(MachineState& state, Word address, Word value) {
  const auto a = static_cast<std::size_t>(address);
  state.memory[a] = value;
  state.decoded[a].handler = Handler::Undecoded;  // the operand is decoded anew with it
}

// Marks undecoded every memory word that differs from the word its entry was
// decoded from, and every entry past the memory as a fetch fault; done at the
// start of each run.
void refreshDecoded(MachineState& state);

// Sets (on) or clears the stop marks of the entries at `addresses`.
void markStops(MachineState& state, const std::bitset<kDecodedSize>& addresses, bool on);

}  // namespace decmach
