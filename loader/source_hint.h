// Telling a program text from assembler source that was given in its place.
#pragma once

#include <string>
#include <string_view>

namespace decmach {

// True when `start` (the first bytes of a file) reads like assembler source:
// text without control characters in which, after any blank lines and ';'
// comment lines, a line begins with a name (a label or a mnemonic), or that
// holds nothing but comments. A program text's first record begins with
// digits.
bool looksLikeAssemblerSource(std::string_view start);

// The same for the file called `name` (false when it cannot be read).
bool fileLooksLikeAssemblerSource(const std::string& name);

// After a bad record in the file called `name`: the line that tells so when
// it reads like assembler source, and how to assemble it, from `who` ("decmach",
// "decmach-tools trace"); empty otherwise.
std::string assembleFirstHint(std::string_view who, const std::string& name);

}  // namespace decmach
