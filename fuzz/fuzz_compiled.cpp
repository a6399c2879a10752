// Fuzz target: the compiled engine against the interpreter on any memory
// image and any standard input, in the machine target's format: bytes 0-1
// (little endian) give the number of memory words, modulo 901; byte 2 picks
// the chunk size of standard input. Then five bytes per word from address 0:
// a tag and a little-endian 32-bit value u. A tag below 0xC0 makes an
// instruction-like word, (u mod 23000) - 1000; any other tag takes u as it
// is. The bytes after the image are standard input. The interpreter runs
// first with a step budget. Compiled code then runs with the same budget, in
// pieces whose lengths follow from bytes 0-1 divided by 901 (each piece
// resumes where the last one stopped), for half the inputs stopping before
// two addresses as well (and the console reads); a run that ends within the budget
// also runs once more as compiled code without one. Both over the same input
// in other chunk sizes. Output, registers, memory, input conditions, the end
// and the steps run must agree. (An engine that ran on where the interpreter
// ended shows as a timeout.)
#include <algorithm>
#include <bitset>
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


// The same outcome, whichever way it was reached.
void checkSame(const Outcome& got, const Outcome& want) {
  check(got.result.end == want.result.end);
  if (got.result.end == RunEnd::Faulted) check(got.result.fault == want.result.fault);
  check(got.state.memory == want.state.memory);
  check(got.state.pc == want.state.pc && got.state.acc == want.state.acc && got.state.sp == want.state.sp);
  check(got.out == want.out);
  check(got.atEnd == want.atEnd && got.failed == want.failed && got.ascii == want.ascii);
}

bool inStops(Word pc) { return pc >= 0 && pc < static_cast<Word>(kDecodedSize); }

// The length of piece `k` of a budgeted run: from 0 (a piece that runs
// nothing) up to the whole budget, as `seed` has it.
std::uint64_t pieceLength(std::uint32_t seed, std::uint32_t k) {
  const std::uint32_t mixed = (seed + 1) * 2654435761u ^ (k + 1) * 40503u;
  switch (seed % 4) {
    case 0: return kBudget;           // all at once
    case 1: return mixed % 8;         // a few steps at a time
    case 2: return mixed % 300;
    default: return mixed % 20000;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MachineImage image = readImage(data, size);
  if (!image.valid) return 0;
  std::uint64_t wantLeft = kBudget;
  const Outcome want = runOnce(image.state, image.input, 1, [&](MachineState& m, Console& c) {
    return runInterpreted(m, c, wantLeft);
  });
  const std::uint32_t seed = static_cast<std::uint32_t>(data[0] | data[1] << 8) / (kMemorySize + 1u);
  std::uint64_t used = 0;
  const Outcome pieces = runOnce(image.state, image.input, image.chunk, [&](MachineState& m, Console& c) {
    CompiledRuns runs;
    // Half the seeds stop before two addresses as well (and half of those
    // before every console read), each passed with a step on its own, as a
    // debugger passes the breakpoint it stands on.
    std::bitset<kDecodedSize> stops;
    if (seed & 4) {
      stops.set(seed * 7 % 40);
      stops.set(880 + seed % 120);
    }
    bool atStop = false;
    RunResult result{RunEnd::Stopped, Fault::BadOpcode};
    for (std::uint32_t k = 0; used < kBudget && result.end == RunEnd::Stopped; ++k) {
      const std::uint64_t piece = atStop ? 1 : std::min(pieceLength(seed, k), kBudget - used);
      const bool table = (seed & 4) != 0 && !atStop;
      std::uint64_t left = piece;
      result = runs.run(m, c, left, table ? StopsBefore{&stops, (seed & 8) != 0} : StopsBefore{});
      check(left <= piece);
      used += piece - left;
      // A piece stops early only where the run ends, or before a stop.
      atStop = left != 0 && result.end == RunEnd::Stopped;
      check(!atStop || (table && inStops(m.pc) &&
                        (stops[static_cast<std::size_t>(m.pc)] ||
                         ((seed & 8) != 0 && inMemory(m.pc) && isConsoleRead(m.memory[static_cast<std::size_t>(m.pc)])))));
    }
    return result;
  });
  checkSame(pieces, want);
  check(used == kBudget - wantLeft);
  if (want.result.end == RunEnd::Stopped) return 0;
  checkSame(runOnce(image.state, image.input, image.chunk, [](MachineState& m, Console& c) {
              return runCompiled(m, c);
            }),
            want);
  return 0;
}
