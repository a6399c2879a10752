// The entry of the compiled engine in a build without it (any processor or
// system other than x86-64 Linux; the build chooses this file): every run is
// interpreted, and there is no code memory to be had.
#include <cstddef>

#include "machine/jit/run_compiled.h"

namespace decmach {

namespace jit {
namespace {

void* refuseMap(std::size_t) { return nullptr; }
bool refuseProtect(void*, std::size_t, bool) { return false; }
void unmapNothing(void*, std::size_t) {}

constexpr CodeMemoryOps kNone{refuseMap, refuseProtect, unmapNothing};

}  // namespace

const CodeMemoryOps& systemCodeMemory() { return kNone; }

// Declared for CompiledRuns, never made here.
struct Engine {};

}  // namespace jit

bool compilationEnabled() { return false; }

CompiledRuns::CompiledRuns(const jit::CodeMemoryOps& memory) : memory_(memory), refused_(true) {}

CompiledRuns::~CompiledRuns() = default;

RunResult CompiledRuns::run(MachineState& state, Console& console) { return runInterpreted(state, console); }

RunResult CompiledRuns::run(MachineState& state, Console& console, std::uint64_t& stepsLeft,
                            const StopsBefore& stops) {
  return interpret(state, console, stepsLeft, stops);
}

RunResult CompiledRuns::runUpTo(MachineState& state, Console& console, std::uint64_t& stepsLeft) {
  return interpret(state, console, stepsLeft, {});
}

RunResult CompiledRuns::budgeted(MachineState& state, Console& console, std::uint64_t& stepsLeft,
                                 const StopsBefore& stops, bool) {
  return interpret(state, console, stepsLeft, stops);
}

RunResult runCompiled(MachineState& state, Console& console) { return runInterpreted(state, console); }

RunResult runCompiled(MachineState& state, Console& console, const jit::CodeMemoryOps&) {
  return runInterpreted(state, console);
}

}  // namespace decmach
