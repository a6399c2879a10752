#include "debugger/program_symbols.h"

#include <charconv>

namespace decmach::debugger {

void ProgramSymbols::addLabel(std::string name, Word address) {
  byAddress_.emplace(address, name);
  byName_.emplace(std::move(name), address);
}

void ProgramSymbols::addLine(Word address, SourcePosition position) {
  lines_.insert_or_assign(address, std::move(position));
}

std::optional<Word> ProgramSymbols::addressOf(std::string_view label) const {
  const auto it = byName_.find(label);
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

const std::string* ProgramSymbols::exactLabel(Word address) const {
  const auto it = byAddress_.find(address);
  return it == byAddress_.end() ? nullptr : &it->second;
}

std::string ProgramSymbols::labelAt(Word address) const {
  auto it = byAddress_.upper_bound(address);
  if (it == byAddress_.begin()) return {};
  --it;
  const Word base = it->first;
  // The first label defined at that address names it.
  it = byAddress_.lower_bound(base);
  if (base == address) return it->second;
  return it->second + "+" + std::to_string(static_cast<long long>(address) - base);
}

const SourcePosition* ProgramSymbols::positionOf(Word address) const {
  const auto it = lines_.find(address);
  return it == lines_.end() ? nullptr : &it->second;
}

std::optional<Word> ProgramSymbols::addressOfLine(std::string_view file, std::size_t line) const {
  std::optional<Word> best;
  std::size_t bestLine = 0;
  for (const auto& [address, position] : lines_) {
    if (position.file != file || position.line < line) continue;
    if (!best || position.line < bestLine) {
      best = address;
      bestLine = position.line;
    }
  }
  return best;
}

std::vector<std::string> ProgramSymbols::files() const {
  std::vector<std::string> names;
  for (const auto& entry : lines_) {
    bool known = false;
    for (const std::string& n : names) known = known || n == entry.second.file;
    if (!known) names.push_back(entry.second.file);
  }
  return names;
}

namespace {

// Splits off the next line (without its line end).
std::string_view nextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<Word> parseAddress(std::string_view digits) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || !inMemory(value)) return std::nullopt;
  return value;
}

}  // namespace

ProgramSymbols readProgramNotes(std::string_view text) {
  ProgramSymbols symbols;
  // The notes start after the end line, a line that starts with '*'.
  bool pastEnd = false;
  std::string_view section;
  while (!text.empty()) {
    const std::string_view line = nextLine(text);
    if (!pastEnd) {
      pastEnd = !line.empty() && line[0] == '*';
      continue;
    }
    if (!line.empty() && line.back() == ':' && line.find(' ') == std::string_view::npos) {
      section = line.substr(0, line.size() - 1);
      continue;
    }
    // "AAA name" under "symbols:"; "AAA FILE:LINE" under "lines:".
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::optional<Word> address = parseAddress(line.substr(0, space));
    const std::string_view rest = line.substr(space + 1);
    if (!address || rest.empty()) continue;
    if (section == "symbols") {
      symbols.addLabel(std::string(rest), *address);
    } else if (section == "lines") {
      const std::size_t colon = rest.rfind(':');
      std::size_t number = 0;
      if (colon == std::string_view::npos) continue;
      const std::string_view digits = rest.substr(colon + 1);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      if (error != std::errc() || end != digits.data() + digits.size() || number == 0) continue;
      symbols.addLine(*address, SourcePosition{std::string(rest.substr(0, colon)), number});
    }
  }
  return symbols;
}

}  // namespace decmach::debugger
