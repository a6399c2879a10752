// The quoting that the machine-read reports share: JSON strings, XML text,
// YAML double-quoted scalars, base64, and scores as numbers.
#pragma once

#include <string>
#include <string_view>

namespace decmach::tools {

// A JSON string of printable text (valid UTF-8 whose only control bytes are
// line feeds).
std::string jsonString(std::string_view text);

// Printable text as XML character data or an attribute value.
std::string xmlText(std::string_view text);

// Printable text as one YAML double-quoted scalar (line feeds as \n), the
// form the standard TAP harness reads.
std::string yamlString(std::string_view text);

// Standard base64 with padding.
std::string base64(std::string_view bytes);

// A score: an integer as one, otherwise with up to two decimals.
std::string scoreText(double score);

}  // namespace decmach::tools
