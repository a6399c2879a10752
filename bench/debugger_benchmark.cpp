// The debugger's cost going forward: each benchmark program runs once as the
// session's plain loop runs it and once through the debugger's engine, which
// records the run as it goes (a checkpoint every few thousand steps) and
// checks for breakpoints before each step. The counters give nanoseconds per
// emulated instruction and, for the recorded runs, the bytes of history per
// step that can be gone back to (the history reaches back 10 million steps).
// The questions (last, history, why, goto) are asked at the end of such a
// history.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "debugger/engine.h"
#include "bench/loaded_program.h"
#include "session/session.h"

namespace decmach::bench {
namespace {

struct Case {
  const char* program;
  std::string input;
};

using Loaded = LoadedProgram;
const Loaded& loaded(const Case& c) { return loadedProgram(c.program, c.input); }

void perInstruction(benchmark::State& bs, std::uint64_t steps) {
  bs.counters["ns/instr"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}

void plain(benchmark::State& bs, const Case& c) {
  const Loaded& program = loaded(c);
  for (auto _ : bs) {
    auto session = std::make_unique<Session>(SessionInput::bytes(c.input), SessionOutput::discard());
    session->machine() = program.machine;
    benchmark::DoNotOptimize(session->run());
  }
  perInstruction(bs, program.steps);
}

void budgeted(benchmark::State& bs, const Case& c) {
  const Loaded& program = loaded(c);
  for (auto _ : bs) {
    auto session = std::make_unique<Session>(SessionInput::bytes(c.input), SessionOutput::discard());
    session->machine() = program.machine;
    while (session->run(4096) == Stop::BudgetUsed) {
    }
  }
  perInstruction(bs, program.steps);
}

void recorded(benchmark::State& bs, const Case& c, bool withBreakpoint) {
  const Loaded& program = loaded(c);
  double bytesPerStep = 0;
  for (auto _ : bs) {
    auto engine = std::make_unique<debugger::Engine>(program.machine);
    engine->input().append(c.input);
    engine->input().close();
    // A breakpoint on a word that never runs: every step is checked.
    if (withBreakpoint) engine->addBreakpoint(kMemorySize - 1, std::nullopt);
    benchmark::DoNotOptimize(engine->continueForward());
    if (engine->step() != program.steps) std::abort();
    bytesPerStep = static_cast<double>(engine->historyBytes()) /
                   static_cast<double>(engine->step() - engine->oldestStep());
  }
  perInstruction(bs, program.steps);
  bs.counters["history B/step"] = bytesPerStep;
}

// Going back from the end of a long run: one step at a time (each a
// replay from the checkpoint before it), and a reverse-continue that finds
// no breakpoint in the whole history and so replays all of it.
void backOneStep(benchmark::State& bs, const Case& c) {
  const Loaded& program = loaded(c);
  debugger::Engine engine(program.machine);
  engine.input().append(c.input);
  engine.input().close();
  engine.continueForward();
  for (auto _ : bs) {
    if (engine.back(1).kind != debugger::StopKind::Stepped) bs.SkipWithError("reached the oldest step");
  }
}

void reverseContinueOverAll(benchmark::State& bs, const Case& c) {
  const Loaded& program = loaded(c);
  debugger::Engine engine(program.machine);
  engine.input().append(c.input);
  engine.input().close();
  engine.addBreakpoint(kMemorySize - 1, std::nullopt);
  engine.continueForward();
  const std::uint64_t end = engine.step();
  std::uint64_t replayed = 0;
  for (auto _ : bs) {
    bs.PauseTiming();
    engine.stepForward(end - engine.step());
    bs.ResumeTiming();
    replayed = engine.step() - engine.oldestStep();
    engine.reverseContinue();
  }
  bs.counters["steps"] = static_cast<double>(replayed);
}

// A question at the end of a long run, asked of an engine that has just run
// there (cold: no replay of the history has been made yet), or asked again
// (warm: the summaries of the stretches replayed before let it pass over
// them).
void question(benchmark::State& bs, const Case& c, bool warm,
              const std::function<void(debugger::Engine&)>& ask) {
  const Loaded& program = loaded(c);
  std::unique_ptr<debugger::Engine> engine;
  for (auto _ : bs) {
    if (!engine || !warm) {
      bs.PauseTiming();
      engine = std::make_unique<debugger::Engine>(program.machine);
      engine->input().append(c.input);
      engine->input().close();
      engine->continueForward();
      if (warm) ask(*engine);
      bs.ResumeTiming();
    }
    ask(*engine);
  }
  bs.counters["history steps"] = static_cast<double>(engine->step() - engine->oldestStep());
  bs.counters["history B/step"] = static_cast<double>(engine->historyBytes()) /
                                  static_cast<double>(engine->step() - engine->oldestStep());
}

std::string numbers(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(100000 + (i * 7919) % 900000) + "\n";
  return text;
}

void registerCases() {
  static const Case kCases[] = {
      {"count", "2000\n"},
      {"memory", "2000\n"},
      {"calls", "4000\n"},
      {"muldiv", "1000000\n"},
      {"print", "200000\n"},
      {"sum", numbers(200000)},
  };
  benchmark::RegisterBenchmark("back-1/count", [](benchmark::State& bs) { backOneStep(bs, kCases[0]); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("reverse-continue/count",
                               [](benchmark::State& bs) { reverseContinueOverAll(bs, kCases[0]); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  using debugger::Engine;
  using debugger::Place;
  using debugger::WatchKind;
  struct Question {
    const char* name;
    std::size_t program;
    std::function<void(Engine&)> ask;
  };
  static const Question kQuestions[] = {
      // count: [205] the sum, [202] a constant no step writes (the whole history is replayed).
      {"last acc", 0, [](Engine& e) { benchmark::DoNotOptimize(e.lastChange({WatchKind::Acc, 0})); }},
      {"last [202] (never written)", 0,
       [](Engine& e) { benchmark::DoNotOptimize(e.lastChange({WatchKind::Word, 202})); }},
      {"history [205] 10", 0, [](Engine& e) { benchmark::DoNotOptimize(e.changes({WatchKind::Word, 205}, 10)); }},
      {"why [205] 6", 0, [](Engine& e) { benchmark::DoNotOptimize(e.origin({WatchKind::Word, 205}, 6)); }},
      {"why acc 6", 0, [](Engine& e) { benchmark::DoNotOptimize(e.origin({WatchKind::Acc, 0}, 6)); }},
      {"goto 50%", 0, [](Engine& e) {
         const std::uint64_t end = e.step();
         e.move({debugger::MotionKind::Goto, e.furthestStep() / 2});
         e.move({debugger::MotionKind::Goto, end});
       }},
      // sum: reads all along, prints at the end.
      {"goto input 600000 and back", 5, [](Engine& e) {
         const std::uint64_t end = e.step();
         e.move({debugger::MotionKind::Goto, e.stepReadingInput(600000).value_or(end)});
         e.move({debugger::MotionKind::Goto, end});
       }},
      {"goto output 1 and back", 5, [](Engine& e) {
         const std::uint64_t end = e.step();
         e.move({debugger::MotionKind::Goto, e.stepWritingOutput(1).value_or(end)});
         e.move({debugger::MotionKind::Goto, end});
       }},
  };
  for (const Question& q : kQuestions)
    for (const bool warm : {false, true}) {
      const std::string name = std::string(warm ? "question-again/" : "question/") + kCases[q.program].program +
                               "/" + q.name;
      benchmark::RegisterBenchmark(name.c_str(), [&q, warm](benchmark::State& bs) {
        question(bs, kCases[q.program], warm, q.ask);
      })->Unit(benchmark::kMillisecond)->Iterations(warm ? 10 : 3);
    }
  for (const Case& c : kCases) {
    const std::string name = c.program;
    benchmark::RegisterBenchmark(("plain/" + name).c_str(), [&c](benchmark::State& bs) { plain(bs, c); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("budget/" + name).c_str(), [&c](benchmark::State& bs) { budgeted(bs, c); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("recorded/" + name).c_str(),
                                 [&c](benchmark::State& bs) { recorded(bs, c, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("recorded+break/" + name).c_str(),
                                 [&c](benchmark::State& bs) { recorded(bs, c, true); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace decmach::bench

int main(int argc, char** argv) {
  decmach::bench::registerCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
