// Instruction words as text, for the assembler, the lister and the tracer. The
// names come from the machine's opcode and service tables.
#pragma once

#include <string>
#include <string_view>

#include "machine/opcode_table.h"

namespace decmach::tools {

// The opcode or service whose name this is, ignoring case; nullptr if none.
const OpcodeInfo* findMnemonic(std::string_view name);
const ServiceInfo* findServiceName(std::string_view name);

// What the machine does with a word when it executes it: "Load 12",
// "Call PrintNumber", "ReadChar", "Halt -5", or "invalid" for a word whose
// opcode is outside the instruction set.
std::string describeWord(Word w);

// True when the assembler can write the word as an instruction: an opcode of
// the set and an operand 0..999.
constexpr bool isInstructionWord(Word w) { return w >= 0 && w < kOpcodeCount * 1000; }

// "  'c'" for a word that is a printable ASCII character, else empty: string
// words are easier to read as characters.
std::string characterNote(Word w);

// An assembler statement that yields the word: the instruction when there is
// one, otherwise "word V".
std::string statementFor(Word w);

}  // namespace decmach::tools
