// The notes of a program text: what the assembler knew of the source, written
// after the end line "*" where the loader never reads. A tool that finds them
// can name an address by its label and its source line.
//
// The format is line based and stable; every line is either a section header
// (it starts with a letter) or an entry of the section above it (it starts
// with a digit):
//
//   symbols:                one entry per label, in address order:
//   005 loop                  the address in three digits, a blank, the name
//   lines: sum.s            the words that the source file "sum.s" placed:
//   005 7 code                address, line, and what placed it: "code" (an
//   012 9 word                instruction), "word" or "string" (one entry per
//   013 10 string             word of the string, its 0 word included)
//
// A reader skips sections and entries it does not know, so a program text
// without notes, or with notes from an older or newer assembler, still reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/word.h"

namespace decmach::tools {

struct Symbol {
  std::string name;
  Word address = 0;
  std::size_t line = 0;       // where it was defined (0 when read from notes)
  std::size_t column = 0;     // the name's bytes on that line: [column, endColumn)
  std::size_t endColumn = 0;
};

// What placed a word of memory.
enum class Placement : std::uint8_t {
  Nothing,  // no statement: the word is 0 because memory starts so
  Code,     // an instruction
  Data,     // a "word"
  String,   // a "string": its bytes and its 0 word
};

struct SourcePlace {
  std::size_t line = 0;   // 1-based; 0 when nothing placed the word
  std::uint32_t file = 0; // index into DebugInfo::files
  Placement kind = Placement::Nothing;
  friend bool operator==(const SourcePlace&, const SourcePlace&) = default;
};

// A place for each word of memory. The table is kept on the heap (the tools
// run on small stacks, and notes are copied and returned by value); it copies
// as a value, and a moved-from table is empty again.
class SourcePlaces {
 public:
  using Table = std::array<SourcePlace, kMemorySize>;
  SourcePlaces() : table_(std::make_unique<Table>()) {}
  SourcePlaces(const SourcePlaces& other) : table_(std::make_unique<Table>(*other.table_)) {}
  SourcePlaces(SourcePlaces&& other) : SourcePlaces() { table_.swap(other.table_); }
  SourcePlaces& operator=(const SourcePlaces& other) {
    *table_ = *other.table_;
    return *this;
  }
  SourcePlaces& operator=(SourcePlaces&& other) noexcept {
    table_.swap(other.table_);
    return *this;
  }
  ~SourcePlaces() = default;

  SourcePlace& operator[](std::size_t address) { return (*table_)[address]; }
  const SourcePlace& operator[](std::size_t address) const { return (*table_)[address]; }
  static constexpr std::size_t size() { return kMemorySize; }
  Table::iterator begin() { return table_->begin(); }
  Table::iterator end() { return table_->end(); }
  Table::const_iterator begin() const { return table_->begin(); }
  Table::const_iterator end() const { return table_->end(); }
  friend bool operator==(const SourcePlaces& a, const SourcePlaces& b) { return *a.table_ == *b.table_; }

 private:
  std::unique_ptr<Table> table_;
};

struct DebugInfo {
  std::vector<Symbol> symbols;     // in address order
  std::vector<std::string> files;  // the source files named by the places
  SourcePlaces places;

  bool hasSymbols() const { return !symbols.empty(); }
  bool hasLines() const { return !files.empty(); }
  // The symbol of that name (labels are case sensitive), or nullptr.
  const Symbol* findSymbol(std::string_view name) const;
  // The source place of an address in memory; kind Nothing when unknown.
  const SourcePlace& placeOf(Word address) const;
};

// The notes as written after the end line: the sections with entries, each
// line ending in a line feed; empty when there is nothing to note.
std::string formatNotes(const DebugInfo& info);

// The notes of a whole program text: the lines after its end line (the first
// line after the first one that starts with "*"). A text without an end line
// or without notes gives an empty DebugInfo; lines that cannot be understood
// are skipped.
DebugInfo readNotes(std::string_view programText);

// The notes of the program text in the file `path`, read only when it is a
// regular file, and only their first `limit` bytes. Any failure gives an
// empty DebugInfo: the notes are a help, never a condition.
DebugInfo readNotesOfFile(const std::string& path, std::size_t limit = std::size_t{4} << 20);

// "sum.s:7": the source line that placed the word; empty when unknown.
std::string sourcePositionOf(const DebugInfo& info, Word address);

}  // namespace decmach::tools
