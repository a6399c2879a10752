/*
 * Turns raw bytes into text that stays on one line, by two routes. Quoted output goes through
 * escapeBytes, which leaves only printable ASCII. Names and message lines share printable, which
 * also keeps well-formed UTF-8; the two differ only in whether a backslash is doubled.
 */
#include "tools/test_runner/escape.h"

#include <cstddef>

namespace decmach::tools {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, unsigned char u) {
  out += "\\x";
  out += kHex[u >> 4];
  out += kHex[u & 15];
}

// The length of the valid UTF-8 sequence at the start of `s` that encodes a
// character from U+00A0 up (no C1 control, no overlong form, no surrogate),
// or 0.
std::size_t utf8Length(std::string_view s) {
  const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Needs at least one byte in `s`; printable calls this only while bytes are left.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned code = 0;
  // Leads 0xc0 and 0xc1 could only begin overlong forms, and those above 0xf4 only values past
  // U+10FFFF, so both end in 0, as a stray continuation byte does.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3fu);
  }
  static constexpr unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // The bytes c2 85 decode to 0x85, a C1 control, and are refused although well formed; e0 80 80
  // gives 0, below the 0x800 that three bytes must reach.
  if (code < kSmallest[length] || code < 0xa0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
    return 0;
  return length;
}

std::string printable(std::string_view text, bool escapeBackslash) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      if (const std::size_t n = utf8Length(text.substr(i)); n > 0) {
        out.append(text.substr(i, n));
        i += n;
      } else {
        // Only one byte is used up, so decoding starts afresh at the next: of e2 41, the first
        // becomes \xe2 and the A is kept.
        appendHex(out, u);
        ++i;
      }
      continue;
    }
    ++i;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\' && escapeBackslash) {
      out += "\\\\";
    } else if (u < 32 || u == 127) {
      appendHex(out, u);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string escapeBytes(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (u >= 32 && u < 127)
          out += c;
        else
          appendHex(out, u);
    }
  }
  return out;
}

std::string printableName(std::string_view name) { return printable(name, true); }

std::string printableLine(std::string_view line) { return printable(line, false); }

}  // namespace decmach::tools
