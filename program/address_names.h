// How every front end names an address of the student's program.
#pragma once

#include <optional>
#include <string>

#include "assembler/notes.h"
#include "assembler/program_text.h"

namespace decmach::program {

// "loop", "loop+2": the label whose statements placed the word, counted from
// it. An address is named after the nearest label at or below it only when
// every word from that label up to it was placed by the source (no gap, no
// other label between); a label always names its own address. Any other
// address (empty memory far past a label, the stack, outside memory) gives
// an empty name: its number alone.
// Without a line table (notes of labels only) a word counts as placed when
// `memory` holds a word other than 0 there.
std::string labelOf(const tools::DebugInfo& notes, Word address, const tools::MemoryImage* memory = nullptr);

// "sum.s:7": the source line that placed the word; empty when unknown.
std::string sourcePositionOf(const tools::DebugInfo& notes, Word address);

// The line alone, when known.
std::optional<std::size_t> sourceLineOf(const tools::DebugInfo& notes, Word address);

// "005 loop+2 (sum.s:7)" with the pieces that are known: "005 loop+2",
// "005 (sum.s:7)" or "005"; an address outside memory is its number ("950").
std::string describeAddress(const tools::DebugInfo& notes, Word address, const tools::MemoryImage* memory = nullptr);

}  // namespace decmach::program
