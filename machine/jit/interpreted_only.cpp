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

}  // namespace jit

bool compilationEnabled() { return false; }

RunResult runCompiled(MachineState& state, Console& console) { return runInterpreted(state, console); }

RunResult runCompiled(MachineState& state, Console& console, const jit::CodeMemoryOps&) {
  return runInterpreted(state, console);
}

}  // namespace decmach
