// Running one program against one test: the program is made ready once (read,
// or assembled, and checked), then each run gets a fresh machine whose
// console reads the test's input from memory and writes into an output check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/run_checks.h"
#include "analysis/run_counts.h"
#include "assembler/notes.h"
#include "assembler/program_text.h"
#include "tools/test_runner/output_check.h"
#include "tools/test_runner/settings.h"

namespace decmach::tools {

enum class CaseOutcome { Passed, Failed, TimedOut, Malformed };

struct CaseRun {
  CaseOutcome outcome = CaseOutcome::Passed;
  std::uint64_t steps = 0;  // the instructions run
  std::string detail;       // why it did not pass: one or more lines
  std::string difference;   // where the output first differs, when it does (part of detail)
  double seconds = 0;       // how long the run took
  std::uint64_t differsAt = 0;  // the output's first differing byte, from 1 (0: the output matched)
  std::uint64_t linesMatched = 0, linesTotal = 0;  // with partial credit by lines
  bool programProblem = false;  // the program cannot be run at all (detail: why)
  std::string input{};          // the start of the input (kInputKept bytes), when the run did not pass
  std::uint64_t inputSize = 0;  // the whole input's size, then
};

inline constexpr std::size_t kInputKept = 64;

// What a run looks at besides the output (each costs only the runs that ask).
struct CaseWatching {
  analysis::RunCounts* counts = nullptr;  // the run's counts are added here (coverage)
  std::vector<std::string>* checks = nullptr;  // the run-time checks' findings, a line each
  analysis::CheckSettings checkSettings;
  // The case is known to run long (it did for another program): compiled
  // from its first step instead of after kWatchedFirst watched ones.
  bool knownLong = false;
};

// The steps a case runs under the watch (interpreted) before it goes on in
// compiled stretches, unless it is known to run long: most cases (a class's,
// above all) end within a few hundred, sooner than their code would be
// compiled (some 20 us a run on one thread, several times that while other
// threads map and unmap theirs, against some 4 ns a watched step).
inline constexpr std::uint64_t kWatchedFirst = std::uint64_t{1} << 12;

// A program as a program text, an assembler source, or both (which must then
// load the same memory). Either path may be empty.
struct ProgramFiles {
  std::filesystem::path text;
  std::filesystem::path source;
};

struct PreparedProgram {
  std::string problem;  // set when the program cannot be run: every test of it is malformed
  bool fromText = false;
  std::string text;       // the program text, loaded for each run as decmach loads it
  MemoryImage memory{};   // or the assembled memory
  DebugInfo notes;        // labels and source lines, when the program has them
};

// `mustLoad`: a program text that does not load is a problem (its load
// message whole), not a run that writes the message.
PreparedProgram prepareProgram(const ProgramFiles& files, std::uint64_t sizeLimit, bool mustLoad = false);

// A test's files; `input` and `status` may be missing.
struct TestFiles {
  std::filesystem::path input;
  std::filesystem::path expected;
  std::filesystem::path status;
};

// The input, expected bytes and expected status of a test, read within the
// limits (the expected ones only when `needExpected`); nothing with
// `problem` set when one cannot be read.
struct TestData {
  std::string input, expected;
  int status = 0;
};
std::optional<TestData> readTest(const TestFiles& test, const RunLimits& limits, bool needExpected,
                                 std::string& problem);

// Runs the program on the test's input as decmach runs it and compares its
// output and exit status with the expected ones.
CaseRun runTest(const PreparedProgram& program, const TestFiles& test, const RunLimits& limits,
                CaseWatching watching = {});
// The same with the test's files already read.
CaseRun runTest(const PreparedProgram& program, TestData data, const RunLimits& limits, CaseWatching watching = {});

struct Recording {
  CaseRun run;  // Passed when output and status were recorded
  std::string output;
  int status = 0;
};

// Runs the program on the test's input and keeps what it writes and its status.
Recording recordTest(const PreparedProgram& program, const TestFiles& test, const RunLimits& limits);

}  // namespace decmach::tools
