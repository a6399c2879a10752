// What the benchmark programs share: loading a program text into a machine,
// a sink that drops the output, and an observer that counts the emulated
// instructions of a run.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine_state.h"
#include "streams/char_source.h"
#include "streams/output_buffer.h"

namespace decmach::bench {

class DiscardWriter : public ByteWriter {
 public:
  bool write(const char*, std::size_t size) override {
    bytes += size;
    return true;
  }
  std::uint64_t bytes = 0;
};

// Counts every step of a run, the faulting fetch included.
struct StepCounter {
  static constexpr bool kActive = true;
  std::uint64_t steps = 0;
  bool beforeStep(Word) {
    ++steps;
    return true;
  }
  void afterStep(Word, Word, Word) {}
};

// Loads the program text held in `text`; false when a record was bad.
bool loadText(MachineState& state, const std::string& text);

std::string readWholeFile(const std::string& path);

}  // namespace decmach::bench
