// Fuzz target: any bytes as a program file. The loader reads them through the
// real character source in text mode, handed over in small chunks; a plain
// loader over ReferenceSource, written from the record layout, must store the
// same words, end the same way and write the same message. The loader must
// touch nothing of the machine but the memory words.
//
// Input: byte 0 picks the chunk size; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/reference_source.h"
#include "loader/load_program.h"
#include "machine/machine_state.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"
#include "streams/text_readers.h"

namespace {

using namespace decmach;

void check(bool ok) {
  if (!ok) std::abort();
}

struct ReferenceLoad {
  MachineState state;
  LoadResult result = LoadResult::Loaded;
  std::string out;
};

// Three address characters, two separators, a value, one character; a "*"
// where the next record would begin ends the text.
ReferenceLoad referenceLoad(std::string_view file) {
  ReferenceLoad load;
  fuzz::ReferenceSource fin(fuzz::asText(file));
  const auto bad = [&](const char* what, std::uint64_t line) {
    load.out = std::string("Bad ") + what + " in file at line " + std::to_string(line) + ".\n";
  };
  bool first = true;
  for (;;) {
    const std::uint64_t line = fin.lineFeedsTaken() + 1;
    int f = fin.get();
    if (!first && (f == '*' || !fin.good())) return load;
    first = false;
    const int s = fin.get();
    const int t = fin.get();
    fin.get();
    fin.get();
    Word content = 0;
    const bool valueRead = fin.readDecimal(content);
    if (!valueRead && fin.atEnd()) return load;
    const auto code = [](int c) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(c)) - 48; };
    const int address = 100 * code(f) + 10 * code(s) + code(t);
    if (address < 0 || address > 899) {
      bad("address", line);
      load.result = LoadResult::BadRecord;
      return load;
    }
    if (!valueRead) {
      bad("value", line);
      load.result = LoadResult::BadRecord;
      return load;
    }
    load.state.memory[static_cast<std::size_t>(address)] = content;
    if (fin.atEnd()) return load;
    fin.get();  // the line end
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = data[0] >= 0x80 ? SIZE_MAX : data[0] + 1u;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

  MachineState state;
  MemoryReader reader(file, chunk);
  CharSource fin(reader, LineEnds::Text);
  StringWriter sink;
  OutputBuffer out(sink);
  const LoadResult result = loadProgramText(state, fin, out);
  out.flush();

  const ReferenceLoad want = referenceLoad(file);
  check(result == want.result);
  check(sink.text == want.out);
  check(state.memory == want.state.memory);
  check(state.pc == 0 && state.acc == 0 && state.sp == kEmptyStack);
  return 0;
}
