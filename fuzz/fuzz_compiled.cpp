// Fuzz target: the compiled engine against the interpreter on any memory
// image and any standard input (fuzz/machine_image.h). The interpreter runs
// first with a step budget; a run that ends within it runs once more as
// compiled code, without a budget, over the same input in other chunk sizes.
// Output, registers, memory, input conditions and the end must agree. (An
// engine that ran on where the interpreter ended shows as a timeout.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/machine_image.h"
#include "machine/jit/run_compiled.h"
#include "machine/run_program.h"

namespace {

using namespace decmach;

constexpr std::uint64_t kBudget = 200000;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::MachineImage image = fuzz::readImage(data, size);
  if (!image.valid) return 0;
  const fuzz::Outcome want = fuzz::runOnce(image.state, image.input, 1, [](MachineState& m, Console& c) {
    return runProgram(m, c, kBudget);
  });
  if (want.result.end == RunEnd::Stopped) return 0;
  const fuzz::Outcome got = fuzz::runOnce(image.state, image.input, image.chunk, [](MachineState& m, Console& c) {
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
