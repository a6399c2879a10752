// Fuzz target: the character source's reads over any input, handed over in
// chunks of any size, in raw (console) and text (program file) mode. Every
// read is compared with ReferenceSource, which reads the same input from one
// string.
//
// Input: byte 0 picks the mode and the chunk size, byte 1 is the number n of
// operation bytes that follow, and the rest is the input read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/reference_source.h"
#include "streams/char_source.h"
#include "streams/text_readers.h"

namespace {

using namespace decmach;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool text = (data[0] & 0x80) != 0;
  // Chunks of 1 to 64 bytes, or as much as the source asks for.
  const std::size_t chunk = (data[0] & 0x40) != 0 ? SIZE_MAX : (data[0] & 0x3F) + 1u;
  const std::size_t opCount = std::min<std::size_t>(data[1], size - 2);
  const std::string_view ops(reinterpret_cast<const char*>(data) + 2, opCount);
  const std::string_view input(reinterpret_cast<const char*>(data) + 2 + opCount,
                               size - 2 - opCount);

  MemoryReader reader(input, chunk);
  CharSource source(reader, text ? LineEnds::Text : LineEnds::Raw);
  fuzz::ReferenceSource model(text ? fuzz::asText(input) : std::string(input));

  std::array<char, kLineCapacity> line{};
  // Reads keep going after the source stops being good: they must then all
  // fail at once. A few extra number reads run after the operations.
  for (std::size_t i = 0; i < ops.size() + 4; ++i) {
    const unsigned op = i < ops.size() ? static_cast<unsigned char>(ops[i]) % 5 : 0;
    switch (op) {
      case 0: {
        Word got = 12345, want = 12345;
        check(readDecimal(source, got) == model.readDecimal(want));
        check(got == want);
        break;
      }
      case 1: {
        line.fill('\x55');
        const std::size_t n = readLine(source, line);
        const std::string want = model.readLine();
        check(n == want.size() && n < kLineCapacity);
        check(std::string_view(line.data(), n) == want && line[n] == '\0');
        break;
      }
      case 2:
        check(readWord(source) == model.readWord());
        break;
      case 3:
        check(source.get() == model.get());
        break;
      case 4:
        check(source.skipWhiteSpace() == model.skipWhiteSpace());
        break;
    }
    check(source.atEnd() == model.atEnd() && source.failed() == model.failed());
    if (text) check(source.lineFeedsTaken() == model.lineFeedsTaken());
  }
  return 0;
}
