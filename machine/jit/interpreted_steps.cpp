// The steps a run of CompiledRuns leaves to the interpreter (a budget's last
// steps, a window after many rewrites, the whole run where nothing compiles),
// counted: one place for the build with the compiled engine and the build
// without it.
#include <cstdint>

#include "machine/jit/run_compiled.h"

namespace decmach {

RunResult CompiledRuns::interpret(MachineState& state, Console& console, std::uint64_t& stepsLeft,
                                  const StopsBefore& stops) {
  const std::uint64_t before = stepsLeft;
  const RunResult result = stops.addresses != nullptr || stops.reads ? runInterpreted(state, console, stepsLeft, stops)
                                                                     : runInterpreted(state, console, stepsLeft);
  interpretedSteps_ += before - stepsLeft;
  return result;
}

}  // namespace decmach
