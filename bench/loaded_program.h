// A benchmark program as loaded, with the steps of its plain run: each
// program is loaded and run once per benchmark process.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "session/session.h"

namespace decmach::bench {

struct LoadedProgram {
  MachineState machine;
  std::uint64_t steps = 0;
};

// bench/programs/NAME.txt, its run fed `input` (the first input given for it).
inline const LoadedProgram& loadedProgram(const std::string& name, const std::string& input) {
  static std::map<std::string, LoadedProgram> cache;
  auto [it, fresh] = cache.try_emplace(name);
  if (fresh) {
    const std::string path = std::string(DECMACH_BENCH_PROGRAMS) + "/" + name + ".txt";
    auto session = std::make_unique<Session>(SessionInput::bytes(input), SessionOutput::discard());
    if (session->loadFile(path) != LoadResult::Loaded) std::abort();
    it->second.machine = session->machine();
    session->run(Session::kNoBudget);  // a run with a budget counts its steps
    it->second.steps = session->steps();
  }
  return it->second;
}

}  // namespace decmach::bench
