// What the counts of `profile` and the checks of `--check` cost per
// instruction, against the interpreter's plain loop (DECMACH_JIT=0): each
// program runs from a fresh copy of its loaded machine with its output
// dropped, plainly, counted, checked, and both. The counter "ns/instr" is
// wall time per emulated instruction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "analysis/observer_pair.h"
#include "analysis/run_checks.h"
#include "analysis/run_counts.h"
#include "session/observed_run.h"
#include "session/session.h"

namespace decmach::bench {
namespace {

struct Case {
  const char* program;
  const char* input;
};

struct Loaded {
  MachineState machine;
  tools::DebugInfo notes;  // as asm would note the program: the words it runs are code, the rest data
  std::uint64_t steps = 0;
};

const Loaded& loaded(const Case& c) {
  static std::map<std::string, Loaded> cache;
  auto [it, fresh] = cache.try_emplace(c.program);
  if (fresh) {
    const std::string path = std::string(DECMACH_BENCH_PROGRAMS) + "/" + c.program + ".txt";
    auto session = std::make_unique<Session>(SessionInput::bytes(c.input), SessionOutput::discard());
    if (session->loadFile(path) != LoadResult::Loaded) std::abort();
    Loaded& l = it->second;
    l.machine = session->machine();
    analysis::RunCounts counts;
    analysis::CountingObserver counter(session->machine(), counts);
    session->run(counter);
    l.steps = session->steps();
    l.notes.files.push_back(std::string(c.program) + ".s");
    for (std::size_t a = 0; a < kMemorySize; ++a) {
      if (counts.perAddress[a] != 0) l.notes.places[a] = {a + 1, 0, tools::Placement::Code};
      else if (l.machine.memory[a] != 0) l.notes.places[a] = {a + 1, 0, tools::Placement::Data};
    }
  }
  return it->second;
}

enum class Watch { Plain, Counted, Checked, Both };

void runCase(benchmark::State& bs, const Case& c, Watch watch) {
  const Loaded& program = loaded(c);
  for (auto _ : bs) {
    auto session = std::make_unique<Session>(SessionInput::bytes(c.input), SessionOutput::discard());
    session->machine() = program.machine;
    auto counts = std::make_unique<analysis::RunCounts>();
    analysis::CountingObserver counter(session->machine(), *counts);
    auto checker = std::make_unique<analysis::RunChecker>(session->machine(), program.notes);
    analysis::DirectPair both(counter, *checker);
    // As profile runs them: the observers' calls made directly.
    switch (watch) {
      case Watch::Plain: benchmark::DoNotOptimize(session->run()); break;
      case Watch::Counted: benchmark::DoNotOptimize(session->runObservedBy(counter)); break;
      case Watch::Checked: benchmark::DoNotOptimize(session->runObservedBy(*checker)); break;
      case Watch::Both: benchmark::DoNotOptimize(session->runObservedBy(both)); break;
    }
    counter.finish();
    benchmark::DoNotOptimize(counts->total);
  }
  bs.counters["ns/instr"] = benchmark::Counter(
      static_cast<double>(program.steps),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void registerCases() {
  static const Case kCases[] = {
      {"count", "2000\n"}, {"memory", "2000\n"}, {"calls", "4000\n"}, {"muldiv", "1000000\n"}, {"print", "200000\n"},
  };
  static const std::pair<Watch, const char*> kWatches[] = {
      {Watch::Plain, "interpreted"}, {Watch::Counted, "counted"}, {Watch::Checked, "checked"}, {Watch::Both, "both"}};
  for (const Case& c : kCases)
    for (const auto& [watch, name] : kWatches)
      benchmark::RegisterBenchmark((std::string(c.program) + "/" + name).c_str(),
                                   [&c, w = watch](benchmark::State& bs) { runCase(bs, c, w); })
          ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace decmach::bench

int main(int argc, char** argv) {
  // The interpreter's loop is the yardstick: no compiled code.
  ::setenv("DECMACH_JIT", "0", 1);
  decmach::bench::registerCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
