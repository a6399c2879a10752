// The input of the machine fuzz targets, and one run over it.
//
// Input: bytes 0-1 (little endian) give the number of memory words, modulo
// 901; byte 2 picks the chunk size of standard input. Then five bytes per word
// from address 0: a tag and a little-endian 32-bit value u. A tag below 0xC0
// makes an instruction-like word, (u mod 23000) - 1000, which covers every
// opcode, the negative Halt words and the first invalid ones on either side;
// any other tag takes u as it is. The bytes after the image are standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "machine/console_services.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace decmach::fuzz {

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

}  // namespace decmach::fuzz
