/*
 * Writes the generated code as text, one heading per batch and one line of hex bytes per machine
 * word or group of exits. Each public writer returns at once when file_ is null, so callers may
 * call them whether or not a listing was asked for.
 */
#include "machine/jit/code_listing.h"

#include <cstdlib>

#include "machine/opcode_table.h"

namespace decmach::jit {

CodeListing CodeListing::fromEnvironment() {
  const char* path = std::getenv("DECMACH_JIT_LISTING");
  if (path == nullptr || *path == '\0') return CodeListing();
  return CodeListing(std::fopen(path, "w"));
}

CodeListing::~CodeListing() {
  if (file_ != nullptr) std::fclose(file_);
}

void CodeListing::batch(Word pc, std::size_t from, std::size_t to) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "batch %zu from %03d: %zu bytes at +0x%05zx\n", ++batches_, static_cast<int>(pc),
               to - from, from);
}

void CodeListing::word(Word address, Word value, const std::uint8_t* code, std::size_t from, std::size_t to) {
  if (file_ == nullptr) return;
  // Division truncates toward zero, so without the sign test -500 would be looked up as opcode 0.
  // 2045 is looked up as opcode 2 and shown with operand 45.
  const OpcodeInfo* info = value >= 0 ? findOpcode(value / 1000) : nullptr;
  char text[32];
  if (info != nullptr) {
    std::snprintf(text, sizeof text, "%.*s %d", static_cast<int>(info->name.size()), info->name.data(),
                  static_cast<int>(value % 1000));
  } else {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  }
  std::fprintf(file_, "  %03d  %-18s +0x%05zx ", static_cast<int>(address), text, from);
  bytes(code, from, to);
}

void CodeListing::exits(const std::uint8_t* code, std::size_t from, std::size_t to) {
  if (file_ == nullptr || from == to) return;
  std::fprintf(file_, "  exits%-18s +0x%05zx ", "", from);
  bytes(code, from, to);
}

void CodeListing::flushed() {
  if (file_ != nullptr) std::fprintf(file_, "flush: all code forgotten\n");
}

// Does not test file_ itself: word and exits have done so. Ends the line they began.
void CodeListing::bytes(const std::uint8_t* code, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) std::fprintf(file_, " %02x", code[i]);
  std::fputc('\n', file_);
}

}  // namespace decmach::jit
