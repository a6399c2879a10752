// Making bytes that came from files and folder names safe to show in a
// report: no byte of a name or a message can start a line of its own or
// pass for the report's own text.
#pragma once

#include <string>
#include <string_view>

namespace decmach::tools {

// Every byte as printable ASCII: line feed, tab and carriage return as \n, \t
// and \r, a backslash and a double quote with a backslash before them, every
// other byte outside 32..126 as \xHH. For output bytes shown in quotes.
std::string escapeBytes(std::string_view bytes);

// A name (a folder or file path) as one line: control characters (and the C1
// controls of UTF-8), bytes that are no valid UTF-8 and the backslash escaped
// as above; other UTF-8 text is kept.
std::string printableName(std::string_view name);

// One line of a message: as printableName, but a backslash stays as it is
// (messages hold escapes of their own, like the quoted output bytes).
std::string printableLine(std::string_view line);

}  // namespace decmach::tools
