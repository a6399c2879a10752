/*
 * Writes debug notes as text and reads them back. formatNotes lists the symbols by address, then
 * the placed words grouped by source file. NotesReader skips to the end line and handles the rest
 * line by line, where a header sets the section and file that the entries after it go to.
 * findSymbol, placeOf and sourcePositionOf then look things up in the resulting DebugInfo.
 */
#include "assembler/notes.h"

#include <algorithm>
#include <charconv>

#include "assembler/program_text.h"

namespace decmach::tools {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view placementName(Placement kind) {
  switch (kind) {
    case Placement::Code: return "code";
    case Placement::Data: return "word";
    case Placement::String: return "string";
    case Placement::Nothing: break;
  }
  return "";
}

// A file name stays on its header line.
std::string oneLine(std::string_view name) {
  // A line feed kept in the name would end the header early and leave the rest to be read as a
  // line of its own.
  std::string out(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

// Splits off the next blank-separated field.
std::string_view field(std::string_view& rest) {
  // Without a blank the whole text is the field and nothing remains; two blanks in a row give an
  // empty field.
  const std::size_t end = rest.find(' ');
  const std::string_view f = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return f;
}

bool parseNumber(std::string_view text, std::size_t& value) {
  // Nine digits stay below 1000000000, so the conversion cannot overflow and its result needs no
  // check.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (!isDigit(c)) return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

bool parseAddress(std::string_view text, Word& address) {
  std::size_t value = 0;
  if (text.size() != 3 || !parseNumber(text, value)) return false;
  address = static_cast<Word>(value);
  return true;
}

bool isName(std::string_view text) {
  if (text.empty() || !isLetter(text[0])) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return isLetter(c) || isDigit(c); });
}

enum class Section { Unknown, Symbols, Lines };

class NotesReader {
 public:
  DebugInfo read(std::string_view text) {
    if (!skipToNotes(text)) return std::move(info_);
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      // Without this, a "symbols:" line from a text with CR LF line ends would match no header.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) continue;
      if (isLetter(line[0]))
        header(line);
      else
        entry(line);
    }
    // Stable, so labels that share an address keep the order of the text.
    std::stable_sort(info_.symbols.begin(), info_.symbols.end(),
                     [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    return std::move(info_);
  }

 private:
  // Leaves `text` just after the end line; false when there is none.
  static bool skipToNotes(std::string_view& text) {
    bool first = true;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const bool endLine = !first && text[0] == '*';
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      if (endLine) return true;
      first = false;
    }
    return false;
  }

  void header(std::string_view line) {
    // Reset first, so that entries under an unknown header are dropped instead of joining the
    // section before it.
    section_ = Section::Unknown;
    if (line == "symbols:") {
      section_ = Section::Symbols;
    } else if (line.starts_with("lines: ") && line.size() > 7) {
      section_ = Section::Lines;
      const std::string name(line.substr(7));
      const auto found = std::find(info_.files.begin(), info_.files.end(), name);
      // For a new name, found is the end, so the difference is the index that push_back then
      // fills: with two files known, 2. A repeated header reuses the earlier index.
      file_ = static_cast<std::uint32_t>(found - info_.files.begin());
      if (found == info_.files.end()) info_.files.push_back(name);
    }
  }

  void entry(std::string_view line) {
    Word address = 0;
    if (!parseAddress(field(line), address)) return;
    if (section_ == Section::Symbols) {
      // A label may stand after the last word (address 900 and up).
      if (isName(line)) info_.symbols.push_back({std::string(line), address, 0, 0, 0});
    } else if (section_ == Section::Lines && inMemory(address)) {
      std::size_t number = 0;
      if (!parseNumber(field(line), number) || number == 0) return;
      // What is left of the line must be exactly one kind's name; otherwise kind stays Nothing and
      // the entry is skipped.
      Placement kind = Placement::Nothing;
      for (Placement k : {Placement::Code, Placement::Data, Placement::String})
        if (line == placementName(k)) kind = k;
      if (kind == Placement::Nothing) return;
      info_.places[static_cast<std::size_t>(address)] = {number, file_, kind};
    }
  }

  DebugInfo info_;
  Section section_ = Section::Unknown;
  std::uint32_t file_ = 0;
};

}  // namespace

const Symbol* DebugInfo::findSymbol(std::string_view name) const {
  for (const Symbol& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

const SourcePlace& DebugInfo::placeOf(Word address) const {
  // Static, because the function returns a reference that must outlive the call.
  static constexpr SourcePlace kNowhere{};
  return inMemory(address) ? places[static_cast<std::size_t>(address)] : kNowhere;
}

std::string formatNotes(const DebugInfo& info) {
  std::string text;
  if (!info.symbols.empty()) {
    std::vector<const Symbol*> byAddress;
    byAddress.reserve(info.symbols.size());
    for (const Symbol& s : info.symbols) byAddress.push_back(&s);
    std::stable_sort(byAddress.begin(), byAddress.end(),
                     [](const Symbol* a, const Symbol* b) { return a->address < b->address; });
    text += "symbols:\n";
    for (const Symbol* s : byAddress) text += threeDigits(s->address) + ' ' + s->name + '\n';
  }
  for (std::uint32_t f = 0; f < info.files.size(); ++f) {
    std::string entries;
    for (Word a = 0; a < kMemorySize; ++a) {
      const SourcePlace& p = info.places[static_cast<std::size_t>(a)];
      // Memory is walked once per file, so a place whose file index is outside files is not
      // written.
      if (p.kind == Placement::Nothing || p.line == 0 || p.file != f) continue;
      entries += threeDigits(a) + ' ' + std::to_string(p.line) + ' ' + std::string(placementName(p.kind)) + '\n';
    }
    // A file without entries gets no header, so file indexes can differ after reading back: if
    // only the second of two files placed words, it returns as 0.
    if (!entries.empty()) text += "lines: " + oneLine(info.files[f]) + '\n' + entries;
  }
  return text;
}

DebugInfo readNotes(std::string_view programText) { return NotesReader().read(programText); }

std::string sourcePositionOf(const DebugInfo& info, Word address) {
  const SourcePlace& p = info.placeOf(address);
  if (p.kind == Placement::Nothing || p.file >= info.files.size()) return "";
  return info.files[p.file] + ':' + std::to_string(p.line);
}

}  // namespace decmach::tools
