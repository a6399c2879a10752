// Fuzz target: any bytes as assembler source. What asm writes must always
// load, into exactly the memory the assembler made, without a message; and
// the listing of that program text, with its notes and without, must
// assemble back to the same memory. The notes must read back as written, and
// every address and location must describe without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assembler/assembler.h"
#include "assembler/lister.h"
#include "assembler/location.h"
#include "assembler/notes.h"
#include "assembler/source_listing.h"
#include "program/address_names.h"
#include "loader/load_program.h"
#include "machine/machine_state.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace {

using namespace decmach;
using namespace decmach::tools;

void check(bool ok) {
  if (!ok) std::abort();
}

void checkLoads(const std::string& text, const MemoryImage& memory) {
  MachineState state;
  StringWriter messages;
  OutputBuffer out(messages);
  MemoryReader reader(text);
  CharSource fin(reader, LineEnds::Text);
  check(loadProgramText(state, fin, out) == LoadResult::Loaded);
  out.flush();
  check(messages.text.empty());
  check(state.memory == memory);
}

void checkListing(const MemoryImage& memory, const DebugInfo& notes) {
  const Assembly again = assemble(listProgram(memory, "fuzz", notes));
  check(again.ok());
  check(again.memory == memory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const Assembly a = assemble(source);
  (void)formatSourceListing(source, a);
  (void)formatDiagnostics(a.errors, "fuzz.s", source);
  for (const Reference& r : a.references) check(r.symbol == Reference::kUndefined || r.symbol < a.symbols.size());
  if (!a.ok()) return 0;

  const DebugInfo written = debugInfoOf(a, "fuzz.s");
  const std::string text = formatProgramText(a.memory, written);
  checkLoads(text, a.memory);

  const DebugInfo notes = readNotes(text);
  check(notes.places == written.places);
  check(notes.symbols.size() <= written.symbols.size());  // labels past 999 cannot be written
  checkListing(a.memory, notes);
  checkListing(a.memory, DebugInfo{});

  for (const Symbol& s : notes.symbols) {
    const Location l = resolveLocation(s.name, notes);
    check(l.address.has_value() == inMemory(s.address));
    (void)program::describeAddress(notes, s.address);
  }
  for (Word w = 0; w < kMemorySize; w += 97) (void)resolveLocation("fuzz.s:" + std::to_string(w), notes);
  return 0;
}
