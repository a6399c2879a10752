/*
 * Turns text, bytes and scores into the forms that the machine-read reports embed. The quoting
 * functions work byte by byte and pass on what they do not escape, so text must be made printable
 * before it comes here.
 */
#include "tools/test_runner/reports/encode.h"

#include <cmath>
#include <cstdio>

namespace decmach::tools {

namespace {

// `text` with a backslash before '"' and '\\', and line feeds and tabs as \n
// and \t.
std::string backslashed(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string jsonString(std::string_view text) { return backslashed(text); }

// A YAML double-quoted scalar takes the same escapes as JSON for these characters, so both share
// one helper.
std::string yamlString(std::string_view text) { return backslashed(text); }

std::string xmlText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Escaping both kinds of quote lets the result stand in an attribute delimited by either.
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each begun group of 3 bytes makes 4 digits: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Without the cast to unsigned char, a byte above 127 could be sign-extended and spoil the
  // digits of its neighbours.
  const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const unsigned v = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0u);
    // One byte left gives two digits and "==", two give three and "=": the single byte "A" (65)
    // becomes "QQ==".
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += left == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string scoreText(double score) {
  // JSON has no number for infinity or NaN.
  if (!std::isfinite(score)) return "0";
  const double rounded = std::round(score * 100) / 100;
  char buffer[64];
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
    // 2.5 prints as "2.50" and becomes "2.5"; a third gives "0.33".
    std::string s(buffer);
    while (s.back() == '0') s.pop_back();
    return s;
  }
  return buffer;
}

}  // namespace decmach::tools
