// Running a program as host code: the plain run (no observer, no step
// budget) on x86-64 Linux. Everywhere else (the build then takes
// interpreted_only.cpp in place of the engine), and whenever code memory
// cannot be had, the same call runs the interpreter; the results are the same.
#pragma once

#include "machine/console_services.h"
#include "machine/jit/code_memory.h"
#include "machine/machine_state.h"
#include "machine/run_program.h"

namespace decmach {

// Runs from state.pc until a Halt or a fault, as runProgram does.
RunResult runCompiled(MachineState& state, Console& console);
// The same over other code memory (tests stand in for a system that refuses it).
RunResult runCompiled(MachineState& state, Console& console, const jit::CodeMemoryOps& memory);

// False when this build cannot compile (another processor or system), or the
// environment variable DECMACH_JIT is 0.
bool compilationEnabled();

}  // namespace decmach
