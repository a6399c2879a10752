// Fuzz target: the compiled engine against the interpreter on any memory
// image and any standard input, in the machine target's format: bytes 0-1
// (little endian) give the number of memory words, modulo 901; byte 2 picks
// the chunk size of standard input. Then five bytes per word from address 0:
// a tag and a little-endian 32-bit value u. A tag below 0xC0 makes an
// instruction-like word, (u mod 23000) - 1000; any other tag takes u as it
// is. The bytes after the image are standard input. The interpreter runs
// first with a step budget; a run that ends within it runs once more as
// compiled code, without a budget, over the same input in other chunk sizes.
// Output, registers, memory, input conditions and the end must agree. (An
// engine that ran on where the interpreter ended shows as a timeout.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "machine/console_services.h"
#include "machine/jit/run_compiled.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace {

using namespace decmach;

constexpr std::uint64_t kBudget = 50000;

void check(bool ok) {
  if (!ok) std::abort();
}


struct MachineImage {
  bool valid = false;
  MachineState state;
  std::size_t chunk = 1;
  std::string_view input;
};

inline MachineImage readImage(const std::uint8_t* data, std::size_t size) {
  MachineImage image;
  if (size < 3) return image;
  image.valid = true;
  const std::size_t words = (data[0] | static_cast<std::size_t>(data[1]) << 8) % (kMemorySize + 1u);
  image.chunk = data[2] >= 0x80 ? SIZE_MAX : (data[2] & 0x1F) + 1u;
  std::size_t at = 3;
  for (std::size_t a = 0; a < words && at + 5 <= size; ++a, at += 5) {
    const std::uint32_t u = data[at + 1] | static_cast<std::uint32_t>(data[at + 2]) << 8 |
                            static_cast<std::uint32_t>(data[at + 3]) << 16 |
                            static_cast<std::uint32_t>(data[at + 4]) << 24;
    image.state.memory[a] = data[at] < 0xC0 ? static_cast<Word>(u % 23000) - 1000 : static_cast<Word>(u);
  }
  image.input = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
  return image;
}

struct Outcome {
  MachineState state;
  RunResult result;
  std::string out;
  bool atEnd = false;
  bool failed = false;
  std::int8_t ascii = 0;
};

template <class Run>
Outcome runOnce(const MachineState& image, std::string_view input, std::size_t chunk, Run run) {
  Outcome o;
  o.state = image;
  MemoryReader reader(input, chunk);
  StringWriter sink;
  OutputBuffer out(sink);
  CharSource in(reader, LineEnds::Raw, &out);
  Console console(in, out);
  o.result = run(o.state, console);
  out.flush();
  o.out = std::move(sink.text);
  o.atEnd = in.atEnd();
  o.failed = in.failed();
  o.ascii = console.ascii;
  return o;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MachineImage image = readImage(data, size);
  if (!image.valid) return 0;
  const Outcome want = runOnce(image.state, image.input, 1, [](MachineState& m, Console& c) {
    return runProgram(m, c, kBudget);
  });
  if (want.result.end == RunEnd::Stopped) return 0;
  const Outcome got = runOnce(image.state, image.input, image.chunk, [](MachineState& m, Console& c) {
    return runCompiled(m, c);
  });
  check(got.result.end == want.result.end);
  if (got.result.end == RunEnd::Faulted) check(got.result.fault == want.result.fault);
  check(got.state.memory == want.state.memory);
  check(got.state.pc == want.state.pc && got.state.acc == want.state.acc && got.state.sp == want.state.sp);
  check(got.out == want.out);
  check(got.atEnd == want.atEnd && got.failed == want.failed && got.ascii == want.ascii);
  return 0;
}
