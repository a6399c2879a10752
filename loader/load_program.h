// Loading a program text into memory.
//
// A program text is a sequence of positional records: three address
// characters, two separator characters, a decimal value, and one character
// (the line end). A line that starts with "*" where the next record would
// begin ends the text.
#pragma once

#include <string>

#include "machine/machine_state.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace decmach {

enum class LoadResult {
  Loaded,        // every complete record was stored
  CouldNotOpen,  // "Could not open file." was written; memory is all zero
  BadRecord,     // a bad address or value ended loading; its line was written
};

// The address that three characters spell, each taken as a signed 8-bit code;
// characters other than digits give other values, negative ones among them.
Word digitsToAddress(char f, char s, char t);

// Loads the file called `name` (opened by exactly that name). Messages go to
// `out`, each flushed.
LoadResult loadProgram(MachineState& state, const std::string& name, OutputBuffer& out);

// Loads the bytes that `reader` gives, read as a file's text. A read that
// fails part-way is a file that could not be opened: nothing of it stays in
// memory (a bad record met before the failure is reported as such).
LoadResult loadProgramFrom(MachineState& state, ByteReader& reader, OutputBuffer& out);

// Loads from a source that reads the file as text.
LoadResult loadProgramText(MachineState& state, CharSource& fin, OutputBuffer& out);

}  // namespace decmach
