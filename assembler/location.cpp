/*
 * Turns the text of a location into a memory address with the help of a program's notes.
 * resolveLocation goes by the shape of the text: a colon leads to the search by source line,
 * digits alone are taken as an address, and a leading letter leads to the label lookup. Each path
 * ends in a Location that holds either an address or a message saying why there is none.
 */
#include "assembler/location.h"

#include "streams/characters.h"

namespace decmach::tools {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text is refused, so "loop+" and "sum.s:" fail instead of counting as 0.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

// Digits into a number, saturating far above any address or line.
std::size_t numberOf(std::string_view digits) {
  std::size_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::size_t>(c - '0');
    // Tested after each digit, so the value stays bounded however long the text is.
    if (value > 1'000'000'000) return 1'000'000'000;
  }
  return value;
}

Location failed(std::string error) { return {std::nullopt, 0, std::move(error)}; }

// The final address is checked here, not the label's own: a label at 900, just past the last word,
// is refused alone, but with -1 it gives 899.
Location atAddress(std::int64_t address, std::string_view text) {
  if (address < 0 || address >= kMemorySize)
    return failed(quoted(text) + " is address " + std::to_string(address) + ", outside 0..899");
  return {static_cast<Word>(address), 0, ""};
}

// The file of the notes that `name` names: the whole name, or its part after
// a '/' (examples/sum.s matches sum.s and examples/sum.s).
std::optional<std::uint32_t> findFile(const DebugInfo& info, std::string_view name) {
  for (std::uint32_t f = 0; f < info.files.size(); ++f) {
    const std::string_view file = info.files[f];
    if (file == name) return f;
    // The length test comes first and keeps the index of the character before the suffix from
    // wrapping below zero. The '/' there stops um.s from matching sum.s.
    if (file.size() > name.size() && file.ends_with(name) && file[file.size() - name.size() - 1] == '/')
      return f;
  }
  return std::nullopt;
}

Location atSourceLine(std::string_view text, std::size_t colon, const DebugInfo& info) {
  const std::string_view file = text.substr(0, colon);
  const std::string_view digits = text.substr(colon + 1);
  if (file.empty() || !allDigits(digits) || numberOf(digits) == 0)
    return failed("bad location " + quoted(text) + ": FILE:LINE needs a file name and a line from 1 up");
  if (!info.hasLines())
    return failed("no source lines for " + quoted(text) +
                  ": the program text has no line notes (assemble it again with decmach-tools asm)");
  const auto f = findFile(info, file);
  if (!f) {
    std::string known;
    for (const std::string& name : info.files) known += (known.empty() ? "" : ", ") + name;
    return failed("no source file " + quoted(file) + " in the notes (they name " + known + ")");
  }
  const std::size_t wanted = numberOf(digits);
  std::optional<Word> best;
  std::size_t bestLine = 0;
  for (Word a = 0; a < kMemorySize; ++a) {
    const SourcePlace& p = info.places[static_cast<std::size_t>(a)];
    if (p.kind == Placement::Nothing || p.file != *f || p.line < wanted) continue;
    if (!best || p.line < bestLine) {
      best = a;
      bestLine = p.line;
    }
  }
  if (!best) return failed("no statement at or after line " + std::to_string(wanted) + " of " + std::string(file));
  return {best, bestLine, ""};
}

Location atLabel(std::string_view text, const DebugInfo& info) {
  std::size_t end = 0;
  while (end < text.size() && (isLetter(text[end]) || isDigit(text[end]))) ++end;
  const std::string_view name = text.substr(0, end);
  const std::string_view rest = text.substr(end);
  std::int64_t offset = 0;
  if (!rest.empty()) {
    if ((rest[0] != '+' && rest[0] != '-') || !allDigits(rest.substr(1)))
      return failed("bad location " + quoted(text) + ": after a label only +N or -N may follow");
    offset = static_cast<std::int64_t>(numberOf(rest.substr(1)));
    if (rest[0] == '-') offset = -offset;
  }
  const Symbol* symbol = info.findSymbol(name);
  if (symbol == nullptr) {
    if (!info.hasSymbols())
      return failed("unknown label " + quoted(name) +
                    ": the program text has no symbol notes (assemble it again with decmach-tools asm)");
    return failed("unknown label " + quoted(name));
  }
  return atAddress(symbol->address + offset, text);
}

}  // namespace

Location resolveLocation(std::string_view text, const DebugInfo& info) {
  if (text.empty()) return failed("empty location: give an address, a label, label+N or FILE:LINE");
  // Splits at the last colon, so the file name may itself hold colons. This comes before the tests
  // for digits and letters, since a file name can start with either.
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos)
    return atSourceLine(text, colon, info);
  if (allDigits(text)) {
    const std::size_t address = numberOf(text);
    if (address >= static_cast<std::size_t>(kMemorySize)) return failed("address " + quoted(text) + " is outside 0..899");
    return {static_cast<Word>(address), 0, ""};
  }
  if (isLetter(text[0])) return atLabel(text, info);
  return failed("bad location " + quoted(text) + ": give an address, a label, label+N or FILE:LINE");
}

}  // namespace decmach::tools
