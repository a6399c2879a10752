// Fuzz target: any memory image and any standard input, run with a step
// budget so that endless programs end. The session's run is compared with
// the reference machine of the tests (tests/support/reference_machine.h),
// which decodes every word afresh and models the console itself, so that a
// fault in the console operations shows too. The session reads its input in
// chunks of a size the input picks, or, over an input queue, fed in such
// chunks whenever a read waits.
//
// Input: bytes 0-1 (little endian) give the number of memory words, modulo
// 901; byte 2 picks the chunk size of standard input (and, with bit 6 set,
// the queue). Then five bytes per word from address 0: a tag and a
// little-endian 32-bit value u. A tag below 0xC0 makes an instruction-like
// word, (u mod 23000) - 1000, which covers every opcode, the negative Halt
// words and the first invalid ones on either side; any other tag takes u as
// it is. The bytes after the image are standard input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "session/session.h"
#include "tests/support/reference_machine.h"

namespace {

using namespace decmach;

constexpr std::uint64_t kBudget = 20000;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::size_t words = (data[0] | static_cast<std::size_t>(data[1]) << 8) % (kMemorySize + 1u);
  const std::size_t chunk = data[2] >= 0x80 ? SIZE_MAX : (data[2] & 0x1F) + 1u;
  const bool queued = (data[2] & 0x40) != 0;
  std::size_t at = 3;
  std::array<Word, kMemorySize> image{};
  for (std::size_t a = 0; a < words && at + 5 <= size; ++a, at += 5) {
    const std::uint32_t u = data[at + 1] | static_cast<std::uint32_t>(data[at + 2]) << 8 |
                            static_cast<std::uint32_t>(data[at + 3]) << 16 |
                            static_cast<std::uint32_t>(data[at + 4]) << 24;
    image[a] = data[at] < 0xC0 ? static_cast<Word>(u % 23000) - 1000 : static_cast<Word>(u);
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + at, size - at);

  auto session = queued ? std::make_unique<Session>(SessionInput::queue(), SessionOutput::memory())
                        : std::make_unique<Session>(SessionInput::bytes(std::string(input), chunk),
                                                    SessionOutput::memory());
  session->machine().memory = image;
  Stop stop = session->run(kBudget);
  for (std::size_t fed = 0; queued && stop == Stop::WaitingForInput;) {
    const std::size_t n = std::min(chunk, input.size() - fed);
    if (n == 0) session->inputQueue().close();
    session->inputQueue().feed(input.substr(fed, n));
    fed += n;
    stop = session->run(kBudget - session->steps());
  }
  session->flush();
  const MachineState& real = session->machine();

  testing::Reference want(image, std::string(input));
  want.run(kBudget);

  const RunEnd end = stop == Stop::Halted ? RunEnd::Halted
                     : stop == Stop::Faulted ? RunEnd::Faulted
                                             : RunEnd::Stopped;
  check(stop != Stop::WaitingForInput && stop != Stop::StoppedByObserver);
  check(end == want.end);
  check(real.memory == want.memory);
  check(real.pc == want.pc && real.acc == want.acc && real.sp == want.sp);
  check(session->memoryOutput().text() == want.out);
  check(session->input().atEnd() == want.atEnd && session->input().failed() == want.failed);
  check(session->console().ascii == want.ascii);
  check(real.sp >= 0 && real.sp <= kEmptyStack);
  return 0;
}
