// The interpreter's loop in-process: each benchmark program runs from a fresh
// copy of its loaded machine, with its input in memory and its output
// dropped. The counter "instructions" is emulated instructions per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bench/loaded_program.h"
#include "session/session.h"

namespace decmach::bench {
namespace {

struct Case {
  const char* program;
  std::string input;
};

// Numbers and lines like the ones that gen_numbers.sh and gen_lines.sh write.
std::string numbersInput(int count) {
  std::string text;
  std::uint64_t x = 12345;
  for (int i = 0; i < count; ++i) {
    x = (x * 16807) % 2147483647;
    text += std::to_string(100000 + x % 900000);
    text += '\n';
  }
  return text;
}

std::string linesInput(int count) {
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789,.;:!?";
  std::string text;
  std::uint64_t x = 4242;
  for (int i = 0; i < count; ++i) {
    x = (x * 16807) % 2147483647;
    // Lines are 50 to 70 characters long, without the line feed.
    const std::uint64_t length = 50 + x % 21;
    for (std::uint64_t j = 0; j < length; ++j) {
      x = (x * 16807) % 2147483647;
      // Less one, so the array's closing zero byte is never picked.
      text += kChars[x % (sizeof kChars - 1)];
    }
    text += '\n';
  }
  return text;
}

using Loaded = LoadedProgram;
const Loaded& loaded(const Case& c) { return loadedProgram(c.program, c.input); }

void runCase(benchmark::State& bs, const Case& c) {
  const Loaded& program = loaded(c);
  for (auto _ : bs) {
    // A run changes the machine and uses up its input, so each iteration needs a new session.
    // Building it and copying the machine are part of the measured time.
    auto session = std::make_unique<Session>(SessionInput::bytes(c.input), SessionOutput::discard());
    session->machine() = program.machine;
    benchmark::DoNotOptimize(session->run());
    session->flush();
    benchmark::DoNotOptimize(session->memoryOutput().total());
  }
  bs.counters["instructions"] = benchmark::Counter(
      static_cast<double>(program.steps), benchmark::Counter::kIsIterationInvariantRate);
  // The inverse of the rate above: 14 million steps run in 0.1 s make 140 million instructions per
  // second, or about 7 ns each.
  bs.counters["ns/instr"] = benchmark::Counter(
      static_cast<double>(program.steps),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}

void registerCases() {
  // Static, because the benchmarks keep references to these cases and run after this function has
  // returned.
  static const Case kCases[] = {
      {"count", "2000\n"},  // 14 million instructions
      {"memory", "2000\n"},
      {"calls", "4000\n"},
      {"muldiv", "1000000\n"},
      {"print", "200000\n"},
      {"sum", numbersInput(200000)},
      {"lines", linesInput(20000)},
  };
  for (const Case& c : kCases)
    benchmark::RegisterBenchmark(c.program, [&c](benchmark::State& bs) { runCase(bs, c); })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace decmach::bench

int main(int argc, char** argv) {
  decmach::bench::registerCases();
  benchmark::Initialize(&argc, argv);
  // Initialize takes the flags it knows out of argv, so what remains here is unknown.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
